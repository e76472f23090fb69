// The mail to headquarters sent by the server itself through a real SMTP server on
// 127.0.0.1 (aiosmtpd, refusing one address), on SQLite and on PostgreSQL: from the server's
// address, to headquarters' operators at their stored addresses, within the caps.

#include "backend_test.h"
#include "smtp_sink.h"

#include "wire/packet.h"

#include <QElapsedTimer>
#include <QTest>

using wire::FieldType;
using wire::Value;
using wire::ValueList;

namespace {

const QString Module = QStringLiteral("PLA07600.rdmAprovCardFili");
// This is also PEDRO's stored address in Company, so the planning server accepts it as a recipient
// and only the SMTP sink, started with it as its refused address, turns it down. Change both
// together.
const QString Refused = QStringLiteral("desligado@matriz.example.com");

// ANA works in 0002, whose PARAMPLANEJA row names 0001 in CDFILIMATR. That makes MARIA, JOSE and
// PEDRO, linked to 0001, valid recipients for her, while ANA herself is not one. The text inside
// her {HASH:} is the password send() logs in with.
const QStringList Company = {
    "INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0001', 'Matriz'), ('0002', 'Campinas')",
    "INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, DSEMAILOPER, DSHASHSENHA) VALUES"
    " ('ANA', 'Ana Conceição', 'ana@campinas.example.com', '{HASH:senha da Ana}'),"
    " ('MARIA', 'Maria Gonçalves', 'maria@matriz.example.com', NULL),"
    " ('JOSE', 'José \"Zé\" Araújo', 'jose@matriz.example.com', NULL),"
    " ('PEDRO', 'Pedro Lima', 'desligado@matriz.example.com', NULL)",
    "INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('0002', 'ANA'), ('0001', 'MARIA'), ('0001', 'JOSE'),"
    " ('0001', 'PEDRO')",
    "INSERT INTO PARAMPLANEJA (CDFILIAL, IDENVMAILCARD, CDFILIMATR) VALUES ('0002', 'S', '0001')",
};

// Values go in by position, so each inner list must follow the order of the five fields; its
// length is not checked here.
wire::DataPacket recipients(const QList<QStringList> &rows)
{
    wire::DataPacket p;
    p.fields = {{QStringLiteral("CDFILIAL"), FieldType::String, 4},
                {QStringLiteral("NMFILIAL"), FieldType::String, 30},
                {QStringLiteral("CDOPERADOR"), FieldType::String, 12},
                {QStringLiteral("NMOPERADOR"), FieldType::String, 40},
                {QStringLiteral("DSEMAIL"), FieldType::String, 100}};
    for (const QStringList &r : rows) {
        wire::Row row;
        for (const QString &v : r)
            row.push_back(v);
        p.rows.push_back(row);
    }
    return p;
}

} // namespace

// The cases send through send() and then compare up to three places: the reply, the EMAILMATRIZ
// rows read by count(), and the mail held by m_sink. A refused mail must add no row. The sink and
// the tables are shared between cases, hence the counts taken before a call and the clearing
// around the cases that need absolute numbers.
class tst_EmailSmtp : public BackendTest {
    Q_OBJECT

    QStringList fixtureStatements() const override { return Company; }

    // Returns an empty string on success, otherwise the sink's error. The sink has to listen
    // first, because its port is only known then and goes into the server's environment; one that
    // already has a port is kept.
    QString prepareServer(TestServer &server) override
    {
        if (!m_sink.port() && !m_sink.start({Refused}))
            return m_sink.error();
        server.setEnvironment(QStringLiteral("PLANNING_SMTP_HOST"), QStringLiteral("127.0.0.1"));
        server.setEnvironment(QStringLiteral("PLANNING_SMTP_PORT"), QString::number(m_sink.port()));
        // The cases depend on these limits: smtpServerDown() allows 6 s against this timeout of 3
        // s, the recipient cap of 3 is exceeded by a row of 4, and sendRateIsBounded() expects its
        // fourth mail to fail.
        server.setEnvironment(QStringLiteral("PLANNING_SMTP_TIMEOUT"), QStringLiteral("3"));
        server.setEnvironment(QStringLiteral("PLANNING_SMTP_FROM"), QStringLiteral("planejamento@example.com"));
        server.setEnvironment(QStringLiteral("PLANNING_MAIL_MAX_RECIPIENTS"), QStringLiteral("3"));
        server.setEnvironment(QStringLiteral("PLANNING_MAIL_SENDS_PER_HOUR"), QStringLiteral("3"));
        return {};
    }

    // Starts the sink again if it has no port, then drops the mail it holds: the cases compare
    // messages() with fixed sizes such as 0, 1 or 3, which leftovers would upset.
    void initCase() override
    {
        if (!m_sink.port())
            QVERIFY2(m_sink.start({Refused}), qPrintable(m_sink.error()));
        m_sink.clear();
    }

    // Logs in as ANA and sends for branch 0002. The default sender is her stored address, the one
    // the server accepts, so a case that leaves it out tests something other than the sender.
    wire::Reply send(const wire::DataPacket &to, const QString &subject, const QString &text,
                     const QString &sender = QStringLiteral("ana@campinas.example.com"))
    {
        return callAs(QStringLiteral("ANA"), QStringLiteral("senha da Ana"), Module, QStringLiteral("EnviaEmailMatriz"),
                      {QStringLiteral("0002"), QStringLiteral("ANA"), sender, to, subject, text, true});
    }

    // Gives the first column of the first row, or -1 when there is no row, a value COUNT(*) cannot
    // return.
    qint64 count(const QString &sql)
    {
        QSqlQuery q = fixture().storage().exec(sql, {});
        return q.next() ? q.value(0).toLongLong() : -1;
    }

    SmtpSink m_sink;

private Q_SLOTS:
    void accentsArriveIntact()
    {
        // Too long for one header line and not ASCII, so it has to be encoded and folded on the
        // way and still decode to the same string.
        const QString subject = QStringLiteral("Aprovação dos cardápios de março — filial 0002 Campinas, "
                                               "com um assunto longo que passa de uma linha");
        // SMTP ends a message with a lone dot, so a line starting with one must be escaped in
        // transit and restored. The 120 ç take 240 bytes in UTF-8, which cannot pass the 78-byte
        // line check below unless the body is encoded.
        const QString text = QStringLiteral("Os cardápios de março foram aprovados: café, almoço e jantar.\n"
                                            ".uma linha que começa com ponto\n\n")
            + QString(120, u'ç') + QStringLiteral("\nBcc: intruso@example.com");
        // typed names and the case of an address do not reach the message: the stored ones do
        const wire::Reply r = send(recipients({{"0001", "Matriz", "MARIA       ", "Maria", "Maria@Matriz.example.com"},
                                               {"0001", "Matriz", "JOSE", "Diretoria", "jose@matriz.example.com"}}),
                                   subject, text);
        QVERIFY2(r.ok(), qPrintable(r.errorMessage));
        // The first element of the result is the NREMAILMATRIZ of the registered mail, used to
        // find exactly that row.
        const qint64 id = r.result.toArray().value(0).toInteger();
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM EMAILMATRIZ WHERE IDENVIADO = 'S' AND DTENVIO IS NOT NULL"
                                      " AND NREMAILMATRIZ = %1")
                           .arg(id)),
                 1);

        // Two recipients still make one message, with both addresses in its envelope.
        const QList<SmtpSink::Mail> mails = m_sink.messages();
        QCOMPARE(mails.size(), 1);
        const QByteArray &data = mails[0].data;
        // The envelope sender is PLANNING_SMTP_FROM. Ana shows up only as the display name in From
        // and as the Reply-To address, so answers reach her.
        QCOMPARE(mails[0].sender, QStringLiteral("planejamento@example.com"));
        QCOMPARE(mails[0].recipients, (QStringList{"maria@matriz.example.com", "jose@matriz.example.com"}));
        QCOMPARE(SmtpSink::header(data, "Subject"), subject);
        QCOMPARE(SmtpSink::header(data, "From"), QStringLiteral("Ana Conceição <planejamento@example.com>"));
        QCOMPARE(SmtpSink::header(data, "Reply-To"), QStringLiteral("<ana@campinas.example.com>"));
        // The quotes inside José's name are special characters in an address header and must come
        // back as part of the name.
        QCOMPARE(
            SmtpSink::header(data, "To"),
            QStringLiteral("Maria Gonçalves <maria@matriz.example.com>, José \"Zé\" Araújo <jose@matriz.example.com>"));
        QCOMPARE(SmtpSink::body(data), text);
        // a date a mail program reads, of the minute the mail went
        const QString dateHeader = SmtpSink::header(data, "Date");
        const QDateTime date = QDateTime::fromString(dateHeader, Qt::RFC2822Date);
        // secsTo() compares instants, so the header's time zone does not matter; two minutes
        // either way are tolerated.
        QVERIFY2(date.isValid() && qAbs(date.secsTo(QDateTime::currentDateTime())) < 120, qPrintable(dateHeader));
        QVERIFY(SmtpSink::header(data, "Message-ID").endsWith(QStringLiteral("@example.com>")));
        // the text's "Bcc:" stays in the body: the header carries only the fields the server wrote
        const QStringList names = SmtpSink::headerNames(data);
        QVERIFY2(!names.contains(QStringLiteral("Bcc"), Qt::CaseInsensitive), qPrintable(names.join(u',')));
        // replace() changes the array in place, so it works on a copy of the const data. Line ends
        // are normalised first to keep the CR out of the count; 78 is the length RFC 5322
        // recommends, measured here in bytes.
        for (const QByteArray &line : QByteArray(data).replace("\r\n", "\n").split('\n'))
            QVERIFY2(line.size() <= 78, line.constData());
    }

    // MARIA is acceptable and PEDRO is refused by the SMTP server, after the planning server's own
    // checks have passed. The mail fails as a whole: MARIA gets nothing either and no row stays
    // behind.
    void refusedRecipientLeavesNoRegistration()
    {
        const qint64 before = count(QStringLiteral("SELECT COUNT(*) FROM EMAILMATRIZ"));
        const wire::Reply r = send(recipients({{"0001", "Matriz", "MARIA", "Maria", "maria@matriz.example.com"},
                                               {"0001", "Matriz", "PEDRO", "Pedro", Refused}}),
                                   QStringLiteral("Cardápios"), QStringLiteral("Aprovados."));
        QVERIFY(!r.ok());
        QVERIFY2(
            r.errorMessage.startsWith(QStringLiteral("E-mail não enviado: destinatário recusado pelo servidor SMTP.")),
            qPrintable(r.errorMessage));
        // 550 is the SMTP reply code for the refusal; the operator's message must pass it on.
        QVERIFY2(r.errorMessage.contains(QStringLiteral("550")), qPrintable(r.errorMessage));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM EMAILMATRIZ")), before);
        QCOMPARE(m_sink.messages().size(), 0);
    }

    // What made the server an open relay: a sender and recipients as the client gives them.
    void relayIsRefused_data()
    {
        // An empty sender stands for send()'s default, so only the first row tests the sender.
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QList<QStringList>>("to");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        const QStringList maria = {"0001", "Matriz", "MARIA", "Maria", "maria@matriz.example.com"};
        const QString badArguments = QStringLiteral("bad_arguments");
        QTest::newRow("forged sender") << QStringLiteral("diretoria@banco.invalid") << QList<QStringList>{maria}
                                       << badArguments
                                       << QStringLiteral(
                                              "Remetente: informe o seu e-mail cadastrado (ana@campinas.example.com)");
        // MARIA's entry is valid, so the error must point at the second recipient; positions in
        // the messages count from 1.
        QTest::newRow("outside address over a stored one")
            << QString() << QList<QStringList>{maria, {"0001", "Matriz", "JOSE", "José", "lista@fora.invalid"}}
            << badArguments
            << QStringLiteral("Destinatário 2: o e-mail lista@fora.invalid não é o cadastrado para o operador JOSE"
                              " (jose@matriz.example.com).");
        // ANA exists and the address is her stored one; only her branch, 0002, is wrong.
        QTest::newRow("operator of no headquarters")
            << QString() << QList<QStringList>{{"0002", "Campinas", "ANA", "Ana", "ana@campinas.example.com"}}
            << badArguments << QStringLiteral("Destinatário 1: o operador ANA não é da matriz de uma das suas filiais");
        QTest::newRow("unknown operator")
            << QString() << QList<QStringList>{{"0001", "Matriz", "FORA", "Fora", "a@fora.invalid"}} << badArguments
            << QStringLiteral("Destinatário 1: o operador FORA não é da matriz");
        // FORA is unknown and would bring an error of its own, so expecting the cap's message also
        // fixes the order: the number of recipients is checked before the operators.
        QTest::newRow("above the recipient cap")
            << QString()
            << QList<QStringList>{maria,
                                  {"0001", "Matriz", "JOSE", "José", "jose@matriz.example.com"},
                                  {"0001", "Matriz", "PEDRO", "Pedro", Refused},
                                  {"0001", "Matriz", "FORA", "F", "a@b.cd"}}
            << badArguments << QStringLiteral("E-mail com 4 destinatários: o limite pelo servidor SMTP é 3.");
    }

    void relayIsRefused()
    {
        QFETCH(QString, sender);
        QFETCH(QList<QStringList>, to);
        QFETCH(QString, code);
        QFETCH(QString, message);
        const qint64 before = count(QStringLiteral("SELECT COUNT(*) FROM EMAILMATRIZ"));
        const wire::Reply r = sender.isEmpty()
            ? send(recipients(to), QStringLiteral("Cardápios"), QStringLiteral("Aprovados."))
            : send(recipients(to), QStringLiteral("Cardápios"), QStringLiteral("Aprovados."), sender);
        QCOMPARE(r.errorCode, code);
        QVERIFY2(r.errorMessage.contains(message), qPrintable(r.errorMessage));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM EMAILMATRIZ")), before);
        QCOMPARE(m_sink.messages().size(), 0);
        // Only the row with four recipients passes this test, and only the cap is expected in the
        // server's log.
        if (to.size() > 3)
            QVERIFY(
                fixture().server().process().log().contains(QStringLiteral("above mail/max_recipients (3): refused")));
    }

    // The rows are deleted first because the final count of 3 is absolute and rows left by earlier
    // cases would be added to it.
    void sendRateIsBounded()
    {
        const auto clear = [this] {
            fixture().storage().exec(QStringLiteral("DELETE FROM EMAILDEST"));
            fixture().storage().exec(QStringLiteral("DELETE FROM EMAILMATRIZ"));
        };
        clear();
        const wire::DataPacket to = recipients({{"0001", "Matriz", "MARIA", "Maria", "maria@matriz.example.com"}});
        for (int i = 0; i < 3; ++i) {
            const wire::Reply r = send(to, QStringLiteral("Cardápios %1").arg(i), QStringLiteral("Aprovados."));
            QVERIFY2(r.ok(), qPrintable(r.errorMessage));
        }
        // Same recipient and sender as the three accepted mails, so the hourly limit is the only
        // reason left to refuse it.
        const wire::Reply r = send(to, QStringLiteral("Cardápios"), QStringLiteral("Aprovados."));
        QCOMPARE(r.errorCode, QStringLiteral("server_error"));
        QCOMPARE(r.errorMessage,
                 QStringLiteral("E-mail não enviado: o limite de 3 e-mails por hora pelo servidor SMTP foi"
                                " atingido; tente mais tarde."));
        QCOMPARE(m_sink.messages().size(), 3);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM EMAILMATRIZ")), 3);
        QVERIFY(fixture().server().process().log().contains(
            QStringLiteral("operator ANA reached mail/sends_per_hour (3)")));
        clear(); // for the cases after this one
    }

    // Stops the sink, leaving the server with a port where nobody listens. The call must fail
    // within twice the SMTP timeout and leave no row. A case placed after this one needs the sink
    // started again, which initCase() does when it has no port.
    void smtpServerDown()
    {
        m_sink.stop();
        const qint64 before = count(QStringLiteral("SELECT COUNT(*) FROM EMAILMATRIZ"));
        QElapsedTimer t;
        t.start();
        const wire::Reply r = send(recipients({{"0001", "Matriz", "MARIA", "Maria", "maria@matriz.example.com"}}),
                                   QStringLiteral("Cardápios"), QStringLiteral("Aprovados."));
        QVERIFY(t.elapsed() < 6000);
        QVERIFY(!r.ok());
        QVERIFY2(r.errorMessage.contains(QStringLiteral("inacessível (não foi possível conectar ao servidor)")),
                 qPrintable(r.errorMessage));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM EMAILMATRIZ")), before);
    }
};

QTEST_GUILESS_MAIN(tst_EmailSmtp)
#include "tst_email_smtp.moc"
