#pragma once
// A parsed Axia command line: its object and its name=value parameters.
// Each dialect derives its own interpretor with the verb table it knows.

#include "AxiaLineGrammar.h"

#include <QString>
#include <QStringList>

class IAxiaInterpretor {
public:
    virtual ~IAxiaInterpretor() = default;
    virtual QString GetObject() const = 0;
    virtual QStringList GetParams() const = 0;
    // Value of a parameter by name (case-insensitive), empty if absent.
    virtual QString Value(const QString& name) const = 0;
    // Parameter entry at a position, empty if there is none.
    virtual QString Value(int index) const = 0;
};

class TBasicInterpretor : public virtual IAxiaInterpretor {
public:
    QString GetObject() const override { return _object; }
    QStringList GetParams() const override { return _parameters; }
    QString Value(const QString& name) const override { return lumetra::axia::ParamValue(_parameters, name); }
    QString Value(int index) const override { return lumetra::axia::ParamAt(_parameters, index); }

protected:
    QString _object;
    QStringList _parameters;
};
