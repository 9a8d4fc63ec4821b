#pragma once
// Fluent builder of a driver's parameter schema, the JSON form the
// configurator turns into a setup form.
//
// Each link of a chain holds its parent only until `back` is called. Parents
// keep their children's data, never the child objects themselves, so no chain
// makes a reference cycle, finished or not.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <memory>

class IParamBuilder;
class ISetupParam;
class IParam;
class IBoolParam;
class IIntParam;
class IFloatParam;
class IStringParam;
class IMemoParam;
class IColorParam;

using IParamBuilderPtr = std::shared_ptr<IParamBuilder>;
using ISetupParamPtr = std::shared_ptr<ISetupParam>;
using IParamPtr = std::shared_ptr<IParam>;
using IBoolParamPtr = std::shared_ptr<IBoolParam>;
using IIntParamPtr = std::shared_ptr<IIntParam>;
using IFloatParamPtr = std::shared_ptr<IFloatParam>;
using IStringParamPtr = std::shared_ptr<IStringParam>;
using IMemoParamPtr = std::shared_ptr<IMemoParam>;
using IColorParamPtr = std::shared_ptr<IColorParam>;

class IParamBuilder {
public:
    virtual ~IParamBuilder() = default;
    virtual ISetupParamPtr AddSetup() = 0;
    virtual QJsonObject ToJSON() const = 0;
};

class ISetupParam {
public:
    virtual ~ISetupParam() = default;
    virtual ISetupParamPtr name(const QString& value) = 0;
    virtual ISetupParamPtr ident(int value) = 0;
    virtual IParamPtr AddParam() = 0;
    // The builder, once; null afterwards.
    virtual IParamBuilderPtr back() = 0;
    virtual QJsonObject AsJSON() const = 0;
};

class IParam {
public:
    virtual ~IParam() = default;
    virtual IParamPtr id(const QString& value) = 0;
    virtual IParamPtr name(const QString& value) = 0;
    virtual IParamPtr hint(const QString& value) = 0;
    virtual IBoolParamPtr asBoolean() = 0;
    virtual IFloatParamPtr asFloat() = 0;
    virtual IColorParamPtr asColor() = 0;
    virtual IIntParamPtr asInteger() = 0;
    virtual IStringParamPtr asString() = 0;
    virtual IMemoParamPtr asMemo() = 0;
    virtual IParamPtr mandatory() = 0;
    // A value not to be shown: the form masks it ("secret": true).
    virtual IParamPtr secret() = 0;
    // The group, once; null afterwards.
    virtual ISetupParamPtr back() = 0;
    virtual QJsonObject asJSON() const = 0;
};

class IBoolParam {
public:
    virtual ~IBoolParam() = default;
    virtual IBoolParamPtr SetDefault(bool value) = 0;
    virtual IParamPtr back() = 0;
};

class IFloatParam {
public:
    virtual ~IFloatParam() = default;
    virtual IFloatParamPtr SetDefault(float value) = 0;
    virtual IFloatParamPtr Range(float min, float max) = 0;
    virtual IParamPtr back() = 0;
};

class IColorParam {
public:
    virtual ~IColorParam() = default;
    virtual IStringParamPtr SetDefault(const QString& value) = 0;
    virtual IStringParamPtr values(const QStringList& list) = 0;
    virtual IParamPtr back() = 0;
};

class IIntParam {
public:
    virtual ~IIntParam() = default;
    virtual IIntParamPtr SetDefault(int value) = 0;
    virtual IIntParamPtr Range(int min, int max) = 0;
    virtual IParamPtr back() = 0;
};

class IStringParam {
public:
    virtual ~IStringParam() = default;
    virtual IStringParamPtr values(const QStringList& list) = 0;
    virtual IStringParamPtr SetDefault(const QString& value) = 0;
    virtual IParamPtr back() = 0;
};

class IMemoParam {
public:
    virtual ~IMemoParam() = default;
    virtual IStringParamPtr SetDefault(const QString& value) = 0;
    virtual IParamPtr back() = 0;
};

class TParamBuilder {
public:
    // A new, empty schema for a driver kind.
    static IParamBuilderPtr CreateNew(const QString& driver, const QString& friendlyName);

    // QJsonObject keeps its members sorted by name; the configurator shows the
    // members in schema order, so the text served to it is written here with
    // the schema's own member order (a schema object, or an array of them).
    static QByteArray ToOrderedJson(const QJsonObject& schema);
    static QByteArray ToOrderedJson(const QJsonArray& schemas);
};
