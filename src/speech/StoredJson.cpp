#include "speech/StoredJson.h"

#include <QJsonDocument>

namespace StoredJson {

std::optional<QByteArray> bytes(const QVariant &stored)
{
    switch (stored.typeId()) {
    case QMetaType::QByteArray:
        return stored.toByteArray();
    case QMetaType::QString:
        return stored.toString().toUtf8();
    default:
        return std::nullopt;
    }
}

std::optional<QStringList> stringArray(const QVariant &stored)
{
    if (stored.typeId() == QMetaType::QStringList)
        return stored.toStringList();
    if (stored.typeId() == QMetaType::QVariantList) {
        QStringList strings;
        for (const QVariant &item : stored.toList()) {
            if (item.typeId() != QMetaType::QString)
                return std::nullopt;
            strings.append(item.toString());
        }
        return strings;
    }
    const std::optional<QByteArray> json = bytes(stored);
    if (!json)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*json);
    if (!document.isArray())
        return std::nullopt;
    QStringList strings;
    for (const QJsonValue &item : document.array()) {
        if (!item.isString())
            return std::nullopt;
        strings.append(item.toString());
    }
    return strings;
}

namespace {

// Where the object that starts at begin ends (one past its "}"), reading
// strings and nesting; nothing when the bytes end or a NUL byte comes first.
std::optional<qsizetype> objectEnd(const QByteArray &json, qsizetype begin)
{
    int depth = 0;
    bool inString = false;
    for (qsizetype at = begin; at < json.size(); ++at) {
        const char c = json.at(at);
        if (c == '\0')
            return std::nullopt;
        if (inString) {
            if (c == '\\')
                ++at;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth == 0)
                return at + 1;
        }
    }
    return std::nullopt;
}

} // namespace

// In compact JSON a quote inside a string is always escaped: "{" followed by
// a quote, after "[" or ",", starts an object of the array (or of another
// array), never text. Each object is read once: linear in the size.
QList<QJsonObject> readableObjects(const QByteArray &damaged)
{
    QList<QJsonObject> objects;
    qsizetype at = 0;
    while ((at = damaged.indexOf("{\"", at)) >= 0) {
        if (at == 0 || (damaged.at(at - 1) != '[' && damaged.at(at - 1) != ',')) {
            ++at;
            continue;
        }
        const std::optional<qsizetype> end = objectEnd(damaged, at);
        if (!end) {
            ++at;
            continue;
        }
        const QJsonDocument document = QJsonDocument::fromJson(damaged.mid(at, *end - at));
        if (document.isObject()) {
            objects.append(document.object());
            at = *end;
        } else {
            ++at;
        }
    }
    return objects;
}

QString text(const QJsonArray &array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QString text(const QStringList &strings)
{
    return text(QJsonArray::fromStringList(strings));
}

} // namespace StoredJson
