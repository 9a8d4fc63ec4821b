import { defineConfig } from 'vite';

// Preact through esbuild's automatic JSX runtime: no Babel step, so the
// build stays small and quick on the tablet's own build machine.
export default defineConfig({
  base: './',
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  build: {
    outDir: process.env.LUMETRA_WWW_OUT || 'dist',
    emptyOutDir: true,
    chunkSizeWarningLimit: 2000,
    reportCompressedSize: false,
  },
  test: {
    include: ['test/**/*.test.ts'],
    environment: 'node',
  },
} as any);
