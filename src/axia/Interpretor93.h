#pragma once
// LWRP (port 93) lines: the verb picks the action, the rest is "NAME:value"
// parameters separated by spaces.

#include "AxiaInterpretor.h"

enum TAxiaAction93Id { acUNKNOWN, acSRC, acDST, acMTR, acBEGIN, acEND, acGPI, acGPO };

class IAxia93Interpretor : public virtual IAxiaInterpretor {
public:
    virtual TAxiaAction93Id GetAction() const = 0;
};

class TInterpretor93 final : public TBasicInterpretor, public IAxia93Interpretor {
public:
    static TInterpretor93 FromCommand(const QString& line);

    TAxiaAction93Id GetAction() const override { return _action; }

    static TAxiaAction93Id ActionOf(const QString& verb);

private:
    TAxiaAction93Id _action = acUNKNOWN;
};
