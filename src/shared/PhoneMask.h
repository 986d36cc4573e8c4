#pragma once

#include <QString>

// A phone number as logs show it: the first three and the last four
// characters, the rest as "*" ("138****5678"); short numbers are all "*".
inline QString maskedPhone(const QString &phone)
{
    if (phone.size() < 8)
        return QString(phone.size(), QLatin1Char('*'));
    return phone.left(3) + QString(phone.size() - 7, QLatin1Char('*')) + phone.right(4);
}
