#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QVariant>

#include <optional>

// Settings values that hold JSON. The stores write them as compact JSON text,
// which survives the INI file unchanged (order and types included). Reading
// also accepts a byte array and, for arrays of strings, a list the INI file
// holds natively, so values written by other versions still load.
namespace StoredJson {

// The JSON text of a stored value, or nothing when it holds no text or bytes.
std::optional<QByteArray> bytes(const QVariant &stored);

// A stored array of strings, or nothing when the value is absent or of
// another type (not an array, or an element that is not a string).
std::optional<QStringList> stringArray(const QVariant &stored);

// The whole objects of a JSON array of objects that does not read as a whole
// (cut short, a block of it zeroed), as compact JSON writes them: each one
// that starts after "[" or "," and ends before the damage. The rest is lost.
QList<QJsonObject> readableObjects(const QByteArray &damaged);

QString text(const QJsonArray &array);
QString text(const QStringList &strings);

} // namespace StoredJson
