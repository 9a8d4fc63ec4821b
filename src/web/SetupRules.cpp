/*
 * Adds rules keyed by parameter id to driver models and checks setup objects against them.
 * WithSetupRules marks address, port and password parameters. CheckSetup reads those same keys
 * ("mandatory", "min"/"max", "format", "values") to find the first failing field. HideSecrets and
 * KeepSavedSecrets swap secret values with kSecretPlaceholder on the way out and back in. Every
 * walk treats a model as "setup" groups, each holding a "parameters" array.
 */
#include "SetupRules.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <cmath>

namespace lumetra::web {

namespace {
constexpr int kMinPort = 1;
constexpr int kMaxPort = 65535;

bool IsAddressId(const QString& id) {
    return id == QStringLiteral("ip");
}
bool IsPortId(const QString& id) {
    // "udpr" and "udps" match exactly; any id ending in "port", in any case, also counts, for
    // example "HttpPort".
    return id == QStringLiteral("udpr") || id == QStringLiteral("udps") ||
           id.endsWith(QStringLiteral("port"), Qt::CaseInsensitive);
}
bool IsSecretId(const QString& id) {
    // Any id containing "password" in any case, for example "adminPassword".
    return id.contains(QStringLiteral("password"), Qt::CaseInsensitive);
}

// The form's label: "name" when set, otherwise the id.
QString Caption(const QJsonObject& p) {
    const QString name = p.value(QStringLiteral("name")).toString();
    return name.isEmpty() ? p.value(QStringLiteral("id")).toString() : name;
}

// Parameters that are not objects or have an empty id are skipped, so no check or secret swap
// applies to them.
template <typename Fn> void ForEachParam(const QJsonObject& model, Fn fn) {
    for (const QJsonValue& g : model.value(QStringLiteral("setup")).toArray())
        for (const QJsonValue& p : g.toObject().value(QStringLiteral("parameters")).toArray())
            if (p.isObject() && !p.toObject().value(QStringLiteral("id")).toString().isEmpty())
                fn(p.toObject());
}

// Both bounds must be numbers and differ; min 0 and max 0 count as no range, so a port gets
// 1-65535 and CheckSetup skips the range test.
bool HasRange(const QJsonObject& p) {
    return p.value(QStringLiteral("min")).isDouble() && p.value(QStringLiteral("max")).isDouble() &&
           p.value(QStringLiteral("min")).toDouble() != p.value(QStringLiteral("max")).toDouble();
}

QString Number(double v) {
    // Fifteen significant digits print 65535 as "65535" and 0.5 as "0.5", without a trailing ".0"
    // or an exponent for ordinary bounds.
    return QString::number(v, 'g', 15);
}
} // namespace

bool IsAddress(const QString& raw) {
    const QString text = raw.trimmed();
    // Surrounding whitespace is refused rather than trimmed away.
    if (text.isEmpty() || text != raw)
        return false;
    static const QRegularExpression dotted(QStringLiteral("^[0-9.]+$"));
    if (dotted.match(text).hasMatch()) {
        QHostAddress a;
        return text.count(u'.') == 3 && a.setAddress(text) && a.protocol() == QHostAddress::IPv4Protocol;
    }
    // A host name: labels of letters, digits and inner hyphens (RFC 1123).
    static const QRegularExpression host(
        QStringLiteral("^(?=.{1,253}$)([A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)(\\.[A-Za-z0-9]([A-Za-z0-"
                       "9-]{0,61}[A-Za-z0-9])?)*$"));
    // The lookahead bounds the whole name to 1-253 characters, and each label is 1-63 characters,
    // so "printer-1.local" matches while "-a" or "a..b" do not.
    return host.match(text).hasMatch();
}

// Each nested object and array is a value copy, so every level is modified and then written back;
// a change to p that is not reinserted would be lost.
QJsonObject WithSetupRules(QJsonObject model) {
    QJsonArray groups = model.value(QStringLiteral("setup")).toArray();
    for (qsizetype g = 0; g < groups.size(); ++g) {
        QJsonObject group = groups[g].toObject();
        QJsonArray params = group.value(QStringLiteral("parameters")).toArray();
        for (qsizetype i = 0; i < params.size(); ++i) {
            QJsonObject p = params[i].toObject();
            const QString id = p.value(QStringLiteral("id")).toString();
            const QString type = p.value(QStringLiteral("type")).toString();
            if (IsAddressId(id) && type == QStringLiteral("string")) {
                p.insert(QStringLiteral("mandatory"), true);
                p.insert(QStringLiteral("set"), true);
                p.insert(QStringLiteral("format"), QStringLiteral("address"));
            }
            if (IsPortId(id) && type == QStringLiteral("integer")) {
                p.insert(QStringLiteral("mandatory"), true);
                p.insert(QStringLiteral("set"), true);
                // A range the driver already gives, for example 1024-49151, is kept instead of
                // 1-65535.
                if (!HasRange(p)) {
                    p.insert(QStringLiteral("min"), kMinPort);
                    p.insert(QStringLiteral("max"), kMaxPort);
                }
            }
            if (IsSecretId(id) && type == QStringLiteral("string"))
                p.insert(QStringLiteral("secret"), true);
            params[i] = p;
        }
        group.insert(QStringLiteral("parameters"), params);
        groups[g] = group;
    }
    model.insert(QStringLiteral("setup"), groups);
    return model;
}

QJsonArray WithSetupRules(const QJsonArray& models) {
    QJsonArray out;
    for (const QJsonValue& m : models)
        out.append(m.isObject() ? QJsonValue(WithSetupRules(m.toObject())) : m);
    return out;
}

QJsonObject FindModel(const QJsonArray& models, const QString& kind) {
    for (const QJsonValue& m : models)
        if (m.toObject().value(QStringLiteral("driver")).toString().compare(kind, Qt::CaseInsensitive) == 0)
            return m.toObject();
    return {};
}

std::optional<QString> CheckSetup(const QJsonObject& model, const QJsonObject& setup) {
    std::optional<QString> problem;
    ForEachParam(model, [&](const QJsonObject& p) {
        // ForEachParam has no early exit, so later parameters are skipped here once a problem is
        // found.
        if (problem)
            return;
        const QString id = p.value(QStringLiteral("id")).toString();
        const QString label = Caption(p);
        const QString type = p.value(QStringLiteral("type")).toString();
        const QJsonValue v = setup.value(id);
        // A string of only whitespace counts as empty; an empty optional field passes without any
        // type or range check.
        const bool empty =
            v.isUndefined() || v.isNull() || (v.isString() && v.toString().trimmed().isEmpty());
        if (empty) {
            if (p.value(QStringLiteral("mandatory")).toBool())
                problem = QStringLiteral("%1 is required").arg(label);
            return;
        }
        auto range = [&](double x) {
            if (HasRange(p)) {
                const double lo = p.value(QStringLiteral("min")).toDouble(),
                             hi = p.value(QStringLiteral("max")).toDouble();
                if (x < lo || x > hi)
                    problem =
                        QStringLiteral("%1 must be between %2 and %3").arg(label, Number(lo), Number(hi));
            }
        };
        if (type == QStringLiteral("integer")) {
            const double x = v.toDouble();
            // The value must be a JSON number that is whole and within ±(2^53−1), the largest
            // exactly stored integer; 8080 passes, while 80.5 and the string "8080" fail.
            if (!v.isDouble() || std::floor(x) != x || std::fabs(x) > 9007199254740991.0)
                problem = QStringLiteral("%1 must be a whole number").arg(label);
            else
                range(x);
        } else if (type == QStringLiteral("float")) {
            if (!v.isDouble() || !std::isfinite(v.toDouble()))
                problem = QStringLiteral("%1 must be a number").arg(label);
            else
                range(v.toDouble());
        } else if (type == QStringLiteral("boolean")) {
            if (!v.isBool())
                problem = QStringLiteral("%1 must be true or false").arg(label);
        } else {
            // Every other type, including "string" and unknown types, needs a JSON string.
            if (!v.isString()) {
                problem = QStringLiteral("%1 must be a text").arg(label);
                return;
            }
            // Allowed values and addresses are compared after trimming, so " auto " matches
            // "auto".
            const QString text = v.toString().trimmed();
            QStringList values;
            for (const QJsonValue& a : p.value(QStringLiteral("values")).toArray())
                values.append(a.toString());
            if (!values.isEmpty() && !values.contains(text))
                problem =
                    QStringLiteral("%1 must be one of: %2").arg(label, values.join(QStringLiteral(", ")));
            else if (p.value(QStringLiteral("format")).toString() == QStringLiteral("address") &&
                     !IsAddress(text))
                problem = QStringLiteral("%1 must be an IPv4 address such as 192.168.0.20 or a host name")
                              .arg(label);
        }
    });
    return problem;
}

QJsonObject HideSecrets(const QJsonObject& model, QJsonObject setup) {
    ForEachParam(model, [&](const QJsonObject& p) {
        const QString id = p.value(QStringLiteral("id")).toString();
        // Only non-empty strings are replaced; an empty or non-string secret is answered as it is,
        // so an unset password stays visibly empty.
        if (p.value(QStringLiteral("secret")).toBool() && setup.value(id).isString() &&
            !setup.value(id).toString().isEmpty())
            setup.insert(id, QString::fromUtf8(kSecretPlaceholder));
    });
    return setup;
}

QJsonObject KeepSavedSecrets(const QJsonObject& model, QJsonObject incoming, const QJsonObject& saved) {
    ForEachParam(model, [&](const QJsonObject& p) {
        const QString id = p.value(QStringLiteral("id")).toString();
        if (p.value(QStringLiteral("secret")).toBool() &&
            incoming.value(id).toString() == QString::fromUtf8(kSecretPlaceholder)) {
            if (saved.contains(id))
                incoming.insert(id, saved.value(id));
            else
                incoming.remove(id);
        }
    });
    return incoming;
}

} // namespace lumetra::web
