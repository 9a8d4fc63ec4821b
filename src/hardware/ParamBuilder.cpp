/*
 * Implements the fluent builder for a driver's parameter schema and writes the schema as JSON with
 * a fixed member order. The builder, each setup group and each parameter are thin objects over
 * shared data records: the builder holds the group records and each group holds its parameter
 * records. Every object handed out edits those records directly, so ToJSON sees all edits made
 * through any of them. Each object keeps a pointer to the one that made it, which back hands over.
 * ToOrderedJson walks a built schema, or a list of them, and emits the known members in a fixed
 * order.
 */
#include "ParamBuilder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QVariant>
#include <vector>

namespace {

// One parameter's settings; an integer or float range is written only when its two ends differ, so
// the zero defaults mean no range.
struct ParamData {
    QString fid;
    QString fname;
    QString fmode;
    QString fhint;
    int fmin = 0;
    int fmax = 0;
    float ffmin = 0.0f;
    float ffmax = 0.0f;
    QVariant fdefault;
    QStringList fValues;
    bool fmandatory = false;
    bool fsecret = false;
};

// One setup group: its name, its numeric id and its parameters in the order added.
struct GroupData {
    QString fName;
    int fIdent = 0;
    std::vector<std::shared_ptr<ParamData>> fParams;
};

// The whole schema: driver name, display name and groups in the order added.
struct BuilderData {
    QString FDriver;
    QString FFriendlyName;
    std::vector<std::shared_ptr<GroupData>> FSetup;
};

// A float written the way it was typed (0.1, not 0.100000001).
double ToJsonNumber(float v) {
    // Example: 0.1f widened to double is 0.100000001490116; printed with seven significant digits
    // it becomes "0.1", which parses back to 0.1.
    return QString::number(v, 'g', 7).toDouble();
}

// Takes the record by value, so filling the id from the name changes only the output; a parameter
// named "Host" with no id is written with id "Host".
QJsonObject ParamToJSON(ParamData d) {
    if (d.fid.isEmpty())
        d.fid = d.fname;
    QJsonObject o;
    o.insert("id", d.fid);
    o.insert("set", d.fmandatory);
    o.insert("name", d.fname);
    o.insert("type", d.fmode);
    o.insert("hint", d.fhint);
    o.insert("mandatory", d.fmandatory);
    // An integer or boolean whose default was never set is written as 0 or
    // false rather than failing the whole schema.
    if (d.fmode == "boolean")
        o.insert("default", d.fdefault.toBool());
    else if (d.fmode == "string" || d.fmode == "color")
        o.insert("default", d.fdefault.toString());
    else if (d.fmode == "integer")
        o.insert("default", d.fdefault.toInt());
    else if (d.fmode == "float")
        o.insert("default", ToJsonNumber(d.fdefault.toFloat()));
    // Example: Range(0, 100) writes min 0 and max 100; Range(5, 5), or no Range call, writes
    // neither.
    if (d.fmode == "integer" && d.fmin != d.fmax) {
        o.insert("min", d.fmin);
        o.insert("max", d.fmax);
    } else if (d.fmode == "float" && d.ffmin != d.ffmax) {
        o.insert("min", ToJsonNumber(d.ffmin));
        o.insert("max", ToJsonNumber(d.ffmax));
    }
    // Always written, as an empty array when no choices were given.
    o.insert("values", QJsonArray::fromStringList(d.fValues));
    // Only where set, so every other schema stays as it was.
    if (d.fsecret)
        o.insert("secret", true);
    return o;
}

QJsonObject GroupToJSON(const GroupData& g) {
    QJsonArray params;
    // Parameters come out in the order AddParam created them.
    for (const auto& p : g.fParams)
        params.append(ParamToJSON(*p));
    QJsonObject o;
    o.insert("id", g.fIdent);
    o.insert("name", g.fName);
    o.insert("parameters", params);
    return o;
}

// Holds its record and its group; the typed views returned by the as* calls hold this same object,
// so their back returns it.
class TParam final : public IParam, public std::enable_shared_from_this<TParam> {
public:
    TParam(std::shared_ptr<ParamData> data, ISetupParamPtr parent)
        : FData(std::move(data)), fparent(std::move(parent)) {}

    // Each setter returns this same object so calls can be chained; shared_from_this needs the
    // object owned by a shared_ptr, and every creation in this file uses make_shared.
    IParamPtr id(const QString& v) override {
        FData->fid = v;
        return shared_from_this();
    }
    IParamPtr name(const QString& v) override {
        FData->fname = v;
        return shared_from_this();
    }
    IParamPtr hint(const QString& v) override {
        FData->fhint = v;
        return shared_from_this();
    }
    IBoolParamPtr asBoolean() override;
    IFloatParamPtr asFloat() override;
    IColorParamPtr asColor() override;
    IIntParamPtr asInteger() override;
    IStringParamPtr asString() override;
    IMemoParamPtr asMemo() override;
    IParamPtr mandatory() override {
        FData->fmandatory = true;
        return shared_from_this();
    }
    IParamPtr secret() override {
        FData->fsecret = true;
        return shared_from_this();
    }
    // Hands over the group pointer and clears it, so a second back on the same parameter returns
    // null.
    ISetupParamPtr back() override { return std::exchange(fparent, nullptr); }
    QJsonObject asJSON() const override { return ParamToJSON(*FData); }

    // Lets the typed views write into the shared record.
    ParamData& Data() { return *FData; }

private:
    std::shared_ptr<ParamData> FData;
    ISetupParamPtr fparent;
};

using TParamPtr = std::shared_ptr<TParam>;

// The typed views: small objects over the one parameter, so that each can
// have its own `back` and `SetDefault` results.
class TStringView final : public IStringParam, public std::enable_shared_from_this<TStringView> {
public:
    explicit TStringView(TParamPtr p) : FParam(std::move(p)) {}
    IStringParamPtr values(const QStringList& list) override {
        FParam->Data().fValues = list;
        return shared_from_this();
    }
    IStringParamPtr SetDefault(const QString& v) override {
        FParam->Data().fdefault = v;
        return shared_from_this();
    }
    IParamPtr back() override { return FParam; }

private:
    TParamPtr FParam;
};

class TBoolView final : public IBoolParam, public std::enable_shared_from_this<TBoolView> {
public:
    explicit TBoolView(TParamPtr p) : FParam(std::move(p)) {}
    IBoolParamPtr SetDefault(bool v) override {
        FParam->Data().fdefault = v;
        return shared_from_this();
    }
    IParamPtr back() override { return FParam; }

private:
    TParamPtr FParam;
};

class TIntView final : public IIntParam, public std::enable_shared_from_this<TIntView> {
public:
    explicit TIntView(TParamPtr p) : FParam(std::move(p)) {}
    IIntParamPtr SetDefault(int v) override {
        FParam->Data().fdefault = v;
        return shared_from_this();
    }
    // Stores both ends as given; ParamToJSON writes them only when they differ and the type is
    // integer.
    IIntParamPtr Range(int min, int max) override {
        FParam->Data().fmin = min;
        FParam->Data().fmax = max;
        return shared_from_this();
    }
    IParamPtr back() override { return FParam; }

private:
    TParamPtr FParam;
};

class TFloatView final : public IFloatParam, public std::enable_shared_from_this<TFloatView> {
public:
    explicit TFloatView(TParamPtr p) : FParam(std::move(p)) {}
    IFloatParamPtr SetDefault(float v) override {
        FParam->Data().fdefault = v;
        return shared_from_this();
    }
    IFloatParamPtr Range(float min, float max) override {
        FParam->Data().ffmin = min;
        FParam->Data().ffmax = max;
        return shared_from_this();
    }
    IParamPtr back() override { return FParam; }

private:
    TParamPtr FParam;
};

// Has no chain of its own: each call builds a fresh string view over the same parameter, so what
// follows SetDefault or values continues as a string parameter while the type stays "color".
class TColorView final : public IColorParam {
public:
    explicit TColorView(TParamPtr p) : FParam(std::move(p)) {}
    IStringParamPtr SetDefault(const QString& v) override {
        return std::make_shared<TStringView>(FParam)->SetDefault(v);
    }
    IStringParamPtr values(const QStringList& list) override {
        return std::make_shared<TStringView>(FParam)->values(list);
    }
    IParamPtr back() override { return FParam; }

private:
    TParamPtr FParam;
};

class TMemoView final : public IMemoParam {
public:
    explicit TMemoView(TParamPtr p) : FParam(std::move(p)) {}
    // As with the colour view, the chain continues as a string view while the type stays "memo".
    IStringParamPtr SetDefault(const QString& v) override {
        return std::make_shared<TStringView>(FParam)->SetDefault(v);
    }
    IParamPtr back() override { return FParam; }

private:
    TParamPtr FParam;
};

// Each as* call overwrites the type, so the last one before the schema is written decides it;
// values set through an earlier view stay in the record.
IBoolParamPtr TParam::asBoolean() {
    FData->fmode = "boolean";
    return std::make_shared<TBoolView>(shared_from_this());
}
IFloatParamPtr TParam::asFloat() {
    FData->fmode = "float";
    return std::make_shared<TFloatView>(shared_from_this());
}
IColorParamPtr TParam::asColor() {
    FData->fmode = "color";
    return std::make_shared<TColorView>(shared_from_this());
}
IIntParamPtr TParam::asInteger() {
    FData->fmode = "integer";
    return std::make_shared<TIntView>(shared_from_this());
}
IStringParamPtr TParam::asString() {
    FData->fmode = "string";
    return std::make_shared<TStringView>(shared_from_this());
}
IMemoParamPtr TParam::asMemo() {
    FData->fmode = "memo";
    return std::make_shared<TMemoView>(shared_from_this());
}

class TActionParam final : public ISetupParam, public std::enable_shared_from_this<TActionParam> {
public:
    TActionParam(std::shared_ptr<GroupData> data, IParamBuilderPtr parent)
        : FData(std::move(data)), fParent(std::move(parent)) {}

    ISetupParamPtr name(const QString& v) override {
        FData->fName = v;
        return shared_from_this();
    }
    ISetupParamPtr ident(int v) override {
        FData->fIdent = v;
        return shared_from_this();
    }
    // The record joins the group before the parameter object exists, so an added parameter is
    // written even if nothing is ever set on it.
    IParamPtr AddParam() override {
        auto d = std::make_shared<ParamData>();
        FData->fParams.push_back(d);
        return std::make_shared<TParam>(d, shared_from_this());
    }
    // As with TParam::back, a second call returns null.
    IParamBuilderPtr back() override { return std::exchange(fParent, nullptr); }
    QJsonObject AsJSON() const override { return GroupToJSON(*FData); }

private:
    std::shared_ptr<GroupData> FData;
    IParamBuilderPtr fParent;
};

class TParamBuilderImpl final : public IParamBuilder, public std::enable_shared_from_this<TParamBuilderImpl> {
public:
    TParamBuilderImpl(const QString& driver, const QString& friendlyName) {
        FData.FDriver = driver;
        FData.FFriendlyName = friendlyName;
    }
    ISetupParamPtr AddSetup() override {
        auto g = std::make_shared<GroupData>();
        FData.FSetup.push_back(g);
        // The same pattern one level up: the group record is stored in the builder, and the
        // returned group object holds the builder.
        return std::make_shared<TActionParam>(g, shared_from_this());
    }
    QJsonObject ToJSON() const override {
        QJsonArray setup;
        for (const auto& g : FData.FSetup)
            setup.append(GroupToJSON(*g));
        QJsonObject o;
        o.insert("driver", FData.FDriver);
        o.insert("friendlyname", FData.FFriendlyName);
        o.insert("setup", setup);
        return o;
    }

private:
    BuilderData FData;
};

} // namespace

// Every builder is made here with make_shared, which its AddSetup needs for shared_from_this.
IParamBuilderPtr TParamBuilder::CreateNew(const QString& driver, const QString& friendlyName) {
    return std::make_shared<TParamBuilderImpl>(driver, friendlyName);
}

namespace {

// Which key order applies to an object: the schema itself, a setup group, or a parameter.
enum class Level { Schema, Group, Param };

// QJsonDocument takes only an array or an object, so the value is wrapped in a one-element array
// and the compact text's first and last bytes are dropped; the number 3 gives "[3]" and then "3".
// Keys go through here too.
QByteArray Scalar(const QJsonValue& v) {
    // Qt does the escaping and number formatting; only the brackets go.
    QByteArray t = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return t.mid(1, t.size() - 2);
}

QByteArray Write(const QJsonValue& v, Level childLevel);

QByteArray WriteObject(const QJsonObject& o, Level level) {
    static const QStringList schemaOrder = {"driver", "friendlyname", "setup"};
    static const QStringList groupOrder = {"id", "name", "parameters"};
    static const QStringList paramOrder = {"id",        "set",     "name", "type", "hint",
                                           "mandatory", "default", "min",  "max",  "values"};
    // Objects below group level use the parameter order.
    const QStringList& order = level == Level::Schema  ? schemaOrder
                               : level == Level::Group ? groupOrder
                                                       : paramOrder;
    // Known keys come first in the order above, then any others in the order QJsonObject gives
    // them, which is sorted; so "secret" follows "values".
    QStringList keys;
    for (const auto& k : order)
        if (o.contains(k))
            keys << k;
    for (const auto& k : o.keys())
        if (!order.contains(k))
            keys << k;
    // A schema's members hold groups and a group's members hold parameters; anything deeper keeps
    // parameter order.
    const Level childLevel = level == Level::Schema ? Level::Group : Level::Param;
    QByteArray out = "{";
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (i)
            out += ',';
        // The key is escaped like any string value.
        out += Scalar(keys[i]) + ':' + Write(o.value(keys[i]), childLevel);
    }
    return out + '}';
}

QByteArray Write(const QJsonValue& v, Level childLevel) {
    if (v.isObject())
        return WriteObject(v.toObject(), childLevel);
    if (v.isArray()) {
        QByteArray out = "[";
        const QJsonArray a = v.toArray();
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (i)
                out += ',';
            // Array elements get the level meant for the owning object's children, so the objects
            // in "setup" are written as groups.
            out += Write(a.at(i), childLevel);
        }
        return out + ']';
    }
    return Scalar(v);
}

} // namespace

QByteArray TParamBuilder::ToOrderedJson(const QJsonObject& schema) {
    return WriteObject(schema, Level::Schema);
}

// Each element of the list is written as a whole schema, since the array passes the schema level
// on to its elements.
QByteArray TParamBuilder::ToOrderedJson(const QJsonArray& schemas) {
    return Write(schemas, Level::Schema);
}
