// Device tokens: what the signature, the lifetime and the password epoch let through.

#include "server/call/device_tokens.h"
#include "server/crypto.h"

#include <QTest>

using server::DeviceTokens;

// Exercises the issue and check of device tokens with a table of cases. check_data builds the
// rows: one good token for ANA, copies of it altered in one respect each, and strings that were
// never issued, each with the second at which it is checked. check then runs once per row, with an
// instance of its own that has the same key and lifetime, so what it accepts must come from the
// token and the time alone.
class tst_DeviceTokens : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before check_data, which already issues tokens while it fills its rows.
    void initTestCase() { server::crypto::initialise(); }

    void check_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<qint64>("at");
        QTest::addColumn<bool>("valid");
        constexpr qint64 issued = 1'800'000'000, day = 24 * 3600;
        const DeviceTokens tokens(QByteArray(32, 'k'), 30 * day);
        const QString good = tokens.issue(QStringLiteral("ANA"), QStringLiteral("$argon2id$hash"), issued);
        // The last character of unpadded Base64 can carry bits that decoding drops, so the one
        // before it is changed. Picking B when it is already A guarantees a different text.
        QString otherMac = good;
        otherMac[otherMac.size() - 2] = otherMac[otherMac.size() - 2] == u'A' ? u'B' : u'A';
        const qsizetype firstDot = good.indexOf(u'.');
        QTest::newRow("as issued") << good << issued << true;
        // The end of the lifetime is inclusive: 1,800,000,000 + 2,592,000 = 1,802,592,000 still
        // passes, and one second later, in the next row, fails.
        QTest::newRow("on its last day") << good << issued + 30 * day << true;
        QTest::newRow("expired") << good << issued + 30 * day + 1 << false;
        QTest::newRow("issued in the future") << good << issued - 3600 << false;
        QTest::newRow("signature changed") << otherMac << issued << false;
        // Only the part before the first dot is replaced. mid(firstDot) keeps that dot and all
        // after it, so ANA's signature now stands behind BRUNO's name.
        QTest::newRow("another operator") << QString::fromLatin1(QByteArray("BRUNO").toBase64(
                                                 QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
                + good.mid(firstDot) << issued
                                          << false;
        QTest::newRow("another key") << DeviceTokens(QByteArray(32, 'x'), 30 * day)
                                            .issue(QStringLiteral("ANA"), QStringLiteral("$argon2id$hash"), issued)
                                     << issued << false;
        QTest::newRow("garbage") << QStringLiteral("a.b.c") << issued << false;
        QTest::newRow("empty") << QString() << issued << false;
        QTest::newRow("too long") << QString(500, u'a') << issued << false;
    }

    void check()
    {
        QFETCH(QString, token);
        QFETCH(qint64, at);
        QFETCH(bool, valid);
        // Key and lifetime must equal those in check_data, or the valid rows fail too.
        const DeviceTokens tokens(QByteArray(32, 'k'), 30 * 24 * 3600);
        const std::optional<DeviceTokens::Device> d = tokens.check(token, at);
        QCOMPARE(d.has_value(), valid);
        if (valid) {
            QCOMPARE(d->operatorCode, QStringLiteral("ANA"));
            // a new password is a new epoch: the login then treats the token as none
            QCOMPARE(d->passwordEpoch, DeviceTokens::passwordEpoch(QStringLiteral("$argon2id$hash")));
            QVERIFY(d->passwordEpoch != DeviceTokens::passwordEpoch(QStringLiteral("$argon2id$new")));
        }
    }
};

QTEST_GUILESS_MAIN(tst_DeviceTokens)
#include "tst_device_tokens.moc"
