# Installs the configurator's Node packages from the lockfile unless the
# installed tree already matches it (npm writes its own copy of the lock into
# node_modules), so several build folders do not reinstall in turn.
set(lock "${WWW_DIR}/package-lock.json")
set(installed "${WWW_DIR}/node_modules/.package-lock.json")
if(EXISTS "${installed}" AND NOT "${lock}" IS_NEWER_THAN "${installed}")
  return()
endif()
execute_process(COMMAND "${NPM}" ci --no-audit --no-fund --loglevel=error
  WORKING_DIRECTORY "${WWW_DIR}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "npm ci failed in ${WWW_DIR} (is the npm registry or its cache reachable?)")
endif()
