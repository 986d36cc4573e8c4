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

QString text(const QJsonArray &array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QString text(const QStringList &strings)
{
    return text(QJsonArray::fromStringList(strings));
}

} // namespace StoredJson
