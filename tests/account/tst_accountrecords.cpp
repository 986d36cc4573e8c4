/*
 * Checks how the account records decode from the service's JSON, and which member's path is
 * reported when decoding fails. The data-driven test takes rows of record name, JSON text and
 * expected path, picks the decoder by the name and compares the path. The remaining tests decode
 * directly to check the resulting values: optional members that are absent or null, and ids too
 * large for a double.
 */
#include "account/AccountRecords.h"
#include "TestEnvironment.h"

#include <QJsonDocument>
#include <QTest>

namespace {

QJsonObject parse(const char *json)
{
    // Text that is not a JSON object gives an empty object here, so a typo in a test's JSON shows
    // up as a missing member, not as a parse error.
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

} // namespace

class TestAccountRecords : public QObject
{
    Q_OBJECT

private slots:
    // Whole answers as the service sends them.
    void answers_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("error"); // the failing member's path; "-" when the answer decodes

        const QByteArray user = R"({"id": 7, "phone": "13800001234", "nickname": "小明", "created_at": "2026-01-02T03:04:05Z"})";
        const QByteArray device = R"({"device_id": "D1", "device_name": "desk", "is_current": true, "last_seen": "t", "created_at": "t"})";

        // + binds tighter than <<, so the JSON pieces are joined into one QByteArray before the
        // row receives it as a single column.
        QTest::newRow("login answer") << "login"
            << R"({"token": "tk", "user": )" + user + R"(, "devices": [)" + device + R"(], "is_new_user": false})" << "-";
        // A token goes into later requests' headers as it is: printable ASCII only.
        const QByteArrayList badTokens {"tk\\r\\nX-Forged: 1", "tk\\u00e9", "t k", "tk\\u0000"};
        // The doubled backslashes put JSON escapes into the text, so the document stays valid and
        // the decoder sees the real line break, é or NUL. The space in "t k" must be refused as
        // well.
        for (const QByteArray &token : badTokens) {
            QTest::addRow("login token %s fails", token.constData()) << "login"
                << "{\"token\": \"" + token + "\", \"user\": " + user + R"(, "devices": [], "is_new_user": false})"
                << "token";
        }
        // In the raw string \n remains a JSON escape, so the line break only appears once the
        // document is parsed. A renewed token has to meet the same rule as a login token.
        QTest::newRow("renewed token with a line break fails") << "profile"
            << R"({"user": )" + user + R"(, "devices": [], "new_token": "tk\nX-Forged: 1"})" << "new_token";
        QTest::newRow("renewed token of printable ASCII decodes") << "profile"
            << R"({"user": )" + user + R"(, "devices": [], "new_token": "eyJ.a-b_c~+/="})" << "-";
        QTest::newRow("login answer without is_new_user fails") << "login"
            << R"({"token": "tk", "user": )" + user + R"(, "devices": []})" << "is_new_user";
        // The path of a nested failure joins the member names with a dot. Phone and nickname are
        // missing too, but they are optional and so are not what is reported.
        QTest::newRow("user without created_at fails the login") << "login"
            << QByteArray(R"({"token": "tk", "user": {"id": 1}, "devices": [], "is_new_user": true})") << "user.created_at";
        // A fraction has to fail rather than be cut to 1, which could be another user's id.
        QTest::newRow("user id as a fraction fails") << "user"
            << QByteArray(R"({"id": 1.5, "created_at": "t"})") << "id";
        QTest::newRow("user id as a string fails") << "user"
            << QByteArray(R"({"id": "7", "created_at": "t"})") << "id";
        QTest::newRow("user id null fails") << "user"
            << QByteArray(R"({"id": null, "created_at": "t"})") << "id";
        // The first device is complete, so the path has to point at the second one, and indexes
        // count from zero. Its missing times are no failure, as the next row shows.
        QTest::newRow("device without is_current fails") << "profile"
            << R"({"user": )" + user + R"(, "devices": [)" + device + R"(, {"device_id": "D2", "device_name": "n"}]})"
            << "devices[1].is_current";
        QTest::newRow("device without times decodes") << "profile"
            << R"({"user": )" + user + R"(, "devices": [{"device_id": "D2", "device_name": "n", "is_current": false}]})"
            << "-";
        QTest::newRow("phone of the wrong type fails") << "user"
            << QByteArray(R"({"id": 1, "phone": 138, "created_at": "t"})") << "phone";
        QTest::newRow("send-code answer") << "sendCode" << QByteArray(R"({"success": true, "expires_in": 300})") << "-";
        QTest::newRow("send-code expires_in as text fails") << "sendCode"
            << QByteArray(R"({"success": true, "expires_in": "300"})") << "expires_in";
        // duration_minutes may be fractional, as 1.5 is here, while a fractional chars count fails
        // in the row for a statistics day below.
        QTest::newRow("statistics with an empty week") << "stats"
            << QByteArray(R"({"today": {"sessions": 0, "chars": 0, "duration_minutes": 0},
                             "total": {"sessions": 3, "chars": 120, "duration_minutes": 1.5}, "weekly": []})") << "-";
        QTest::newRow("statistics without today fails") << "stats"
            << QByteArray(R"({"total": {"sessions": 3, "chars": 120, "duration_minutes": 1.5}, "weekly": []})") << "today";
        QTest::newRow("statistics day with fractional chars fails") << "stats"
            << QByteArray(R"({"today": {"sessions": 0, "chars": 0, "duration_minutes": 0},
                             "total": {"sessions": 0, "chars": 0, "duration_minutes": 0},
                             "weekly": [{"day": "周一", "chars": 2.5}]})") << "weekly[0].chars";
        // The empty path means the answer itself is wrong, with no member to name; it differs from
        // "-", which stands for success.
        QTest::newRow("an answer that is not an object fails") << "sendCode" << QByteArray("[1, 2]") << "";
    }

    void answers()
    {
        QFETCH(QString, record);
        QFETCH(QByteArray, json);
        QFETCH(QString, error);
        const QJsonDocument document = QJsonDocument::fromJson(json);
        // Text that does not parse also ends up here as an empty array, so malformed JSON in a row
        // is decoded like an answer of the wrong kind.
        const QJsonValue value = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());

        std::optional<DecodingError> failure;
        // Generic because each decoder returns its own result type; only the error is kept, so
        // failure stays empty when decoding succeeds.
        auto check = [&failure](const auto &decoded) {
            if (!decoded)
                failure = decoded.error();
        };
        // The last branch takes any other name, so a misspelt record in a new row would be decoded
        // as statistics.
        if (record == QLatin1String("login"))
            check(LoginResponse::fromJson(value));
        else if (record == QLatin1String("profile"))
            check(ProfileResponse::fromJson(value));
        else if (record == QLatin1String("user"))
            check(UserInfo::fromJson(value));
        else if (record == QLatin1String("sendCode"))
            check(SendCodeResponse::fromJson(value));
        else
            check(HomeStats::fromJson(value));

        QCOMPARE(failure ? failure->path : QStringLiteral("-"), error);
    }

    void absentAndNullOptionalsAreNone()
    {
        // The unknown member "extra" must be ignored: it neither fails the decoding nor makes this
        // user differ from the one with explicit nulls.
        const auto absent = UserInfo::fromJson(parse(R"({"id": 1, "created_at": "t", "extra": [1]})"));
        const auto null = UserInfo::fromJson(parse(R"({"id": 1, "phone": null, "nickname": null, "created_at": "t"})"));
        // Both results must hold a user before value() is called on them below.
        QVERIFY(absent && null);
        QCOMPARE(absent.value().phone, std::nullopt);
        QCOMPARE(null.value().nickname, std::nullopt);
        QCOMPARE(absent.value(), null.value());

        for (const char *json : {R"({"user": {"id": 1, "created_at": "t"}, "devices": []})",
                                 R"({"user": {"id": 1, "created_at": "t"}, "devices": [], "new_token": null})"}) {
            const auto profile = ProfileResponse::fromJson(parse(json));
            QVERIFY(profile);
            QCOMPARE(profile.value().new_token, std::nullopt);
        }
    }

    void largeIdsKeepEveryDigit()
    {
        // The id is 2^53 + 1, the first whole number a double cannot hold; passing through one
        // would turn it into 9007199254740992.
        const auto user = UserInfo::fromJson(parse(R"({"id": 9007199254740993, "created_at": "t"})"));
        QVERIFY(user);
        QCOMPARE(user.value().id, Q_INT64_C(9007199254740993));
    }
};

PARLINO_TEST_GUILESS_MAIN(TestAccountRecords)
#include "tst_accountrecords.moc"
