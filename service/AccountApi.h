#pragma once

#include "RateLimiter.h"

#include <QString>

#include <functional>
#include <optional>

class AccountStore;
class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponse;

// The account routes of the service: SMS-code login, the profile with token
// renewal, usage statistics, device sessions, logout, account deletion and
// the install report. Answers are JSON; a refusal carries a "detail" text
// (a list of problems for a malformed request, status 422).
//
// There is no SMS gateway: codes are written to the console and the log for
// the developer, never into an answer.
//
// Guessing is limited: codes per number a day and per client address an
// hour, wrong codes per number and per address an hour (429 past a limit).
//
// With test scenarios allowed, a few reserved phone numbers misbehave on
// purpose (see AccountApi.cpp).
class AccountApi
{
public:
    using Console = std::function<void(const QString &line)>;

    static constexpr int codesPerPhonePerDay = 10;
    static constexpr int codesPerAddressPerHour = 60;
    static constexpr int wrongCodesPerPhonePerHour = 10;
    static constexpr int wrongCodesPerAddressPerHour = 50;
    static constexpr qsizetype maxDeviceIdBytes = 128;
    static constexpr qsizetype maxDeviceNameBytes = 256;
    static constexpr int installReportsPerAddressPerHour = 20;
    static constexpr qsizetype maxVersionBytes = 256;

    AccountApi(QHttpServer &http, AccountStore &store, bool allowScenarios, Console console);

private:
    QHttpServerResponse sendCode(const QHttpServerRequest &request);
    QHttpServerResponse login(const QHttpServerRequest &request);
    QHttpServerResponse me(const QHttpServerRequest &request);
    QHttpServerResponse logout(const QHttpServerRequest &request);
    QHttpServerResponse homeStats(const QHttpServerRequest &request);
    QHttpServerResponse removeDevice(const QHttpServerRequest &request);
    QHttpServerResponse deleteAccount(const QHttpServerRequest &request);
    QHttpServerResponse trackInstall(const QHttpServerRequest &request);
    std::optional<QHttpServerResponse> checkCode(const QHttpServerRequest &request, const QString &phone,
                                                 const QString &code);

    AccountStore &m_store;
    const bool m_allowScenarios;
    Console m_console;
    RateLimiter m_codesPerPhone;
    RateLimiter m_codesPerAddress;
    RateLimiter m_wrongPerPhone;
    RateLimiter m_wrongPerAddress;
    RateLimiter m_installsPerAddress;
};
