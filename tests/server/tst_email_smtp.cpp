// The mail to headquarters sent by the server itself through a real SMTP server on
// 127.0.0.1 (aiosmtpd, refusing one address), on SQLite and on PostgreSQL.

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
const QString Refused = QStringLiteral("desligado@matriz.example.com");

const QStringList Company = {
    "INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0001', 'Matriz'), ('0002', 'Campinas')",
    "INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, DSEMAILOPER, DSHASHSENHA) VALUES"
    " ('ANA', 'Ana Conceição', 'ana@campinas.example.com', '{HASH:senha da Ana}'),"
    " ('MARIA', 'Maria Gonçalves', 'maria@matriz.example.com', NULL),"
    " ('JOSE', 'José Araújo', 'jose@matriz.example.com', NULL)",
    "INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('0002', 'ANA'), ('0001', 'MARIA'), ('0001', 'JOSE')",
    "INSERT INTO PARAMPLANEJA (CDFILIAL, IDENVMAILCARD, CDFILIMATR) VALUES ('0002', 'S', '0001')",
};

wire::DataPacket recipients(const QList<QStringList> &rows)
{
    wire::DataPacket p;
    p.fields = {{QStringLiteral("CDFILIAL"), FieldType::String, 4}, {QStringLiteral("NMFILIAL"), FieldType::String, 30},
                {QStringLiteral("CDOPERADOR"), FieldType::String, 12}, {QStringLiteral("NMOPERADOR"), FieldType::String, 40},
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

class tst_EmailSmtp : public BackendTest {
    Q_OBJECT

    QStringList fixtureStatements() const override { return Company; }

    QString prepareServer(TestServer &server) override
    {
        if (!m_sink.port() && !m_sink.start({Refused}))
            return m_sink.error();
        server.setEnvironment(QStringLiteral("PLANNING_SMTP_HOST"), QStringLiteral("127.0.0.1"));
        server.setEnvironment(QStringLiteral("PLANNING_SMTP_PORT"), QString::number(m_sink.port()));
        server.setEnvironment(QStringLiteral("PLANNING_SMTP_TIMEOUT"), QStringLiteral("3"));
        server.setEnvironment(QStringLiteral("PLANNING_SMTP_FROM"), QStringLiteral("planejamento@example.com"));
        return {};
    }

    void initCase() override
    {
        if (!m_sink.port())
            QVERIFY2(m_sink.start({Refused}), qPrintable(m_sink.error()));
        m_sink.clear();
    }

    wire::Reply send(const wire::DataPacket &to, const QString &subject, const QString &text)
    {
        return callAs(QStringLiteral("ANA"), QStringLiteral("senha da Ana"), Module, QStringLiteral("EnviaEmailMatriz"),
                      {QStringLiteral("0002"), QStringLiteral("ANA"), QStringLiteral("ana@campinas.example.com"), to,
                       subject, text, true});
    }

    qint64 count(const QString &sql)
    {
        QSqlQuery q = fixture().storage().exec(sql, {});
        return q.next() ? q.value(0).toLongLong() : -1;
    }

    SmtpSink m_sink;

private Q_SLOTS:
    void accentsArriveIntact()
    {
        const QString subject = QStringLiteral("Aprovação dos cardápios de março — filial 0002 Campinas, "
                                               "com um assunto longo que passa de uma linha");
        const QString text = QStringLiteral("Os cardápios de março foram aprovados: café, almoço e jantar.\n"
                                            ".uma linha que começa com ponto\n\n") + QString(120, u'ç')
                             + QStringLiteral("\nBcc: intruso@example.com");
        const wire::Reply r = send(recipients({{"0001", "Matriz", "MARIA       ", "Maria Gonçalves", "maria@matriz.example.com"},
                                               {"0001", "Matriz", "JOSE", "José \"Zé\" Araújo", "jose@matriz.example.com"}}),
                                   subject, text);
        QVERIFY2(r.ok(), qPrintable(r.errorMessage));
        const qint64 id = r.result.toArray().value(0).toInteger();
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM EMAILMATRIZ WHERE IDENVIADO = 'S' AND DTENVIO IS NOT NULL"
                                      " AND NREMAILMATRIZ = %1").arg(id)),
                 1);

        const QList<SmtpSink::Mail> mails = m_sink.messages();
        QCOMPARE(mails.size(), 1);
        const QByteArray &data = mails[0].data;
        QCOMPARE(mails[0].sender, QStringLiteral("planejamento@example.com"));
        QCOMPARE(mails[0].recipients, (QStringList{"maria@matriz.example.com", "jose@matriz.example.com"}));
        QCOMPARE(SmtpSink::header(data, "Subject"), subject);
        QCOMPARE(SmtpSink::header(data, "From"), QStringLiteral("\"Ana Conceição\" <ana@campinas.example.com>").remove(u'"'));
        QCOMPARE(SmtpSink::header(data, "To"),
                 QStringLiteral("Maria Gonçalves <maria@matriz.example.com>, José \"Zé\" Araújo <jose@matriz.example.com>"));
        QCOMPARE(SmtpSink::body(data), text);
        // a date a mail program reads, of the minute the mail went
        const QString dateHeader = SmtpSink::header(data, "Date");
        const QDateTime date = QDateTime::fromString(dateHeader, Qt::RFC2822Date);
        QVERIFY2(date.isValid() && qAbs(date.secsTo(QDateTime::currentDateTime())) < 120, qPrintable(dateHeader));
        QVERIFY(SmtpSink::header(data, "Message-ID").endsWith(QStringLiteral("@campinas.example.com>")));
        // the text's "Bcc:" stays in the body: the header carries only the fields the server wrote
        const QStringList names = SmtpSink::headerNames(data);
        QVERIFY2(!names.contains(QStringLiteral("Bcc"), Qt::CaseInsensitive), qPrintable(names.join(u',')));
        for (const QByteArray &line : QByteArray(data).replace("\r\n", "\n").split('\n'))
            QVERIFY2(line.size() <= 78, line.constData());
    }

    void refusedRecipientLeavesNoRegistration()
    {
        const qint64 before = count(QStringLiteral("SELECT COUNT(*) FROM EMAILMATRIZ"));
        const wire::Reply r = send(recipients({{"0001", "Matriz", "MARIA", "Maria", "maria@matriz.example.com"},
                                               {"0001", "Matriz", "JOSE", "José", Refused}}),
                                   QStringLiteral("Cardápios"), QStringLiteral("Aprovados."));
        QVERIFY(!r.ok());
        QVERIFY2(r.errorMessage.startsWith(QStringLiteral("E-mail não enviado: destinatário recusado pelo servidor SMTP.")),
                 qPrintable(r.errorMessage));
        QVERIFY2(r.errorMessage.contains(QStringLiteral("550")), qPrintable(r.errorMessage));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM EMAILMATRIZ")), before);
        QCOMPARE(m_sink.messages().size(), 0);
    }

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
