// The mail to headquarters: the proposal, the operator look-up, the registration and its
// withdrawal, against the real planning-server, on SQLite and on PostgreSQL.

#include "backend_test.h"
#include "test_client.h"

#include "wire/packet.h"

#include <QTest>

#include <map>

using wire::FieldType;
using wire::Value;
using wire::ValueList;

namespace {

// Prefix of the methods under test: call() passes it with each method name, so the tests
// themselves name only GetDadosEmail, GetVdOperadores, EnviaEmailMatriz and ApagaInfoEmail.
const QString Module = QStringLiteral("PLA07600.rdmAprovCardFili");

// ANA works for 0002, which sends its notices to headquarters 0001, where MARIA and BRUNO
// receive them. In 03/2024 ANA approved lunch and dinner of 0002; breakfast is still open.
const QStringList Company = {
    "INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0001', 'Matriz'), ('0002', 'Campinas'), ('0003', 'Santos')",
    "INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, DSEMAILOPER, DSHASHSENHA) VALUES"
    " ('ANA', 'Ana Teste', 'ana@campinas.example.com', '{HASH:senha da Ana}'),"
    " ('BRUNO', 'Bruno Gerente', 'bruno@matriz.example.com', '{HASH:senha do Bruno}'),"
    " ('MARIA', 'Maria Planejamento', 'maria@matriz.example.com', NULL),"
    " ('CAIO', 'Caio Santos', NULL, '{HASH:senha do Caio}')",
    "INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('0002', 'ANA'), ('0001', 'BRUNO'), ('0001', 'MARIA'),"
    " ('0002', 'CAIO'), ('0003', 'CAIO')",
    "INSERT INTO PARAMPLANEJA (CDFILIAL, IDENVMAILCARD, CDFILIMATR) VALUES ('0002', 'S', '0001')",
    "INSERT INTO DESTMATRIZ (CDFILIAL, CDOPERADOR) VALUES ('0001', 'MARIA'), ('0001', 'BRUNO')",
    "INSERT INTO SERVICO (CDFILIAL, CDSERVFILI, NMSERVICO) VALUES ('0002', 'ALM01', 'Almoço'),"
    " ('0002', 'JAN01', 'Jantar'), ('0002', 'CAF01', 'Café da manhã')",
    "INSERT INTO CARDMES (CDFILIAL, CDSERVFILI, DTMESCARD, DTLIMAPROVFILI, DTAPROCARDFILI, CDOPERAPROCARDFILI) VALUES"
    " ('0002', 'ALM01', '2024-02-01', '2024-01-25', '2024-01-20T10:00:00', 'ANA'),"
    " ('0002', 'ALM01', '2024-03-01', '2024-02-25', '2024-02-20T14:32:00', 'ANA'),"
    " ('0002', 'JAN01', '2024-03-01', '2024-02-25', '2024-02-20T14:33:00', 'ANA'),"
    " ('0002', 'CAF01', '2024-03-01', '2024-02-25', NULL, NULL)",
};

// The operators that the tests log in as. Each text must match the one inside {HASH:...} for the
// same operator in Company. BRUNO and MARIA are only recipients, so they have no entry.
const std::map<QString, QString> Passwords = {
    {QStringLiteral("ANA"), QStringLiteral("senha da Ana")},
    {QStringLiteral("CAIO"), QStringLiteral("senha do Caio")},
};

// Builds the recipient packet that EnviaEmailMatriz takes as its fourth argument. Values go into a
// row by position, so each row must list them in the order of names. Passing a shorter list of
// names leaves a column out, which one refused case uses.
wire::DataPacket recipients(const QList<QStringList> &rows,
                            const QStringList &names = {"CDFILIAL", "NMFILIAL", "CDOPERADOR", "NMOPERADOR", "DSEMAIL"})
{
    const std::map<QString, int> sizes = {
        {"CDFILIAL", 4}, {"NMFILIAL", 30}, {"CDOPERADOR", 12}, {"NMOPERADOR", 40}, {"DSEMAIL", 100}};
    wire::DataPacket p;
    // Field sizes come from the table above; a name that isn't in it gets 10.
    for (const QString &n : names)
        p.fields << wire::FieldDef{n, FieldType::String, sizes.count(n) ? sizes.at(n) : 10};
    for (const QStringList &r : rows) {
        wire::Row row;
        for (const QString &v : r)
            row.push_back(v);
        p.rows.push_back(row);
    }
    return p;
}

// MARIA comes filled out to 12 characters and with blanks around her address, BRUNO without
// either. registerAndWithdraw relies on this: its LIKE pattern ends in .com, so a blank kept at
// the end of MARIA's address would bring the count of stored recipients down from 2 to 1.
const QList<QStringList> TwoRecipients = {
    {"0001", "Matriz", "MARIA       ", "Maria Planejamento", " maria@matriz.example.com "},
    {"0001", "Matriz", "BRUNO", "Bruno Gerente", "bruno@matriz.example.com"},
};

// The values of one column as text, in row order. A missing field gives "<no field>" for each row,
// so a comparison fails with a readable difference instead of an index out of range. A packet
// without rows gives an empty list whether or not the field exists.
QStringList column(const wire::DataPacket &p, const QString &name)
{
    QStringList out;
    const int i = p.fieldIndex(name);
    for (const wire::Row &r : p.rows)
        out << (i < 0 ? QStringLiteral("<no field>") : r[size_t(i)].toText());
    return out;
}

} // namespace

// Needed by addColumn and QFETCH to carry a ValueList through the test table. The macro has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(wire::ValueList)

class tst_EmailMethods : public BackendTest {
    Q_OBJECT

    QStringList fixtureStatements() const override { return Company; }

    // Calls a method of Module as the given operator. Passwords.at throws for an operator without
    // an entry, so a new caller must be added there first.
    wire::Reply call(const QString &op, const QString &method, const ValueList &args)
    {
        return callAs(op, Passwords.at(op), Module, method, args);
    }

    // Reads the first column of the first row, straight from the database and past the server. No
    // row gives -1, which can't be mistaken for a COUNT(*) of 0.
    qint64 count(const QString &sql, const QVariantList &params = {})
    {
        QSqlQuery q = fixture().storage().exec(sql, params);
        return q.next() ? q.value(0).toLongLong() : -1;
    }

    // A complete argument list for EnviaEmailMatriz, valid as long as the defaults are kept and
    // the recipients are good. The order is fixed: branch, operator, sender, recipients, subject,
    // text, SMTP flag. Refused cases overwrite entries by index from 0, while the server's
    // messages count from 1, so index 5 is "argumento 6".
    ValueList mail(const wire::DataPacket &to, const QString &sender = QStringLiteral("ana@campinas.example.com"),
                   const QString &subject = QStringLiteral("Cardápios de 03/2024"), bool smtp = false)
    {
        return {QStringLiteral("0002"),
                QStringLiteral("ANA"),
                sender,
                to,
                subject,
                QStringLiteral("Os cardápios foram aprovados."),
                smtp};
    }

private Q_SLOTS:
    // GetDadosEmail answers with two packets: the sender's with the proposed subject and text,
    // then the recipients at headquarters. The expected values all follow from the rows in
    // Company.
    void proposal()
    {
        const wire::Reply r = call(QStringLiteral("ANA"), QStringLiteral("GetDadosEmail"),
                                   {QStringLiteral("0002"), QStringLiteral("ANA")});
        QVERIFY2(r.ok(), qPrintable(r.errorMessage));
        const ValueList a = r.result.toArray();
        // Checked first because the next lines index both elements.
        QCOMPARE(a.size(), 2);
        const wire::DataPacket sender = a[0].toPacket();
        const wire::DataPacket to = a[1].toPacket();

        QCOMPARE(column(sender, QStringLiteral("DSEMAIL")), QStringList{QStringLiteral("ana@campinas.example.com")});
        QCOMPARE(column(sender, QStringLiteral("NMOPERADOR")), QStringList{QStringLiteral("Ana Teste")});
        // The width announced for the text is the limit that registration enforces:
        // refusedRegistration sends 4001 characters and is turned down.
        QCOMPARE(sender.fields[sender.fieldIndex(QStringLiteral("TXMENSAGEM"))].size, 4000);
        // value(0) gives an empty string when there is no row, so the check below fails normally
        // instead of reading past the end.
        const QString subject = column(sender, QStringLiteral("DSASSUNTO")).value(0);
        QVERIFY2(subject.contains(QStringLiteral("03/2024")) && subject.contains(QStringLiteral("0002 - Campinas")),
                 qPrintable(subject));
        // the month approved last, all of its menus the operator approved, and only those
        const QString text = column(sender, QStringLiteral("TXMENSAGEM")).value(0);
        QVERIFY2(text.contains(QStringLiteral("Almoço (ALM01), cardápio de 03/2024, aprovado em 20/02/2024 14:32")),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Jantar (JAN01), cardápio de 03/2024, aprovado em 20/02/2024 14:33")),
                 qPrintable(text));
        // The comma matters. Both approvals were made in 02/2024, so "20/02/2024 14:32" is rightly
        // in the text; "02/2024," would appear only if the February menu of ALM01 were listed as
        // well. CAF01 has no approval date and must stay out.
        QVERIFY2(!text.contains(QStringLiteral("CAF01")) && !text.contains(QStringLiteral("02/2024,")),
                 qPrintable(text));

        // Compares names, types, sizes and order of the fields in one go, so an added or moved
        // column fails here too.
        QCOMPARE(to.fields,
                 (QList<wire::FieldDef>{{"CDFILIAL", FieldType::String, 4},
                                        {"NMFILIAL", FieldType::String, 30},
                                        {"CDOPERADOR", FieldType::String, 12},
                                        {"NMOPERADOR", FieldType::String, 40},
                                        {"DSEMAIL", FieldType::String, 100}}));
        // BRUNO comes before MARIA although Company inserts MARIA first, so the order is the
        // server's. Codes arrive filled out to the 12 characters of the field.
        QCOMPARE(column(to, QStringLiteral("CDOPERADOR")), (QStringList{"BRUNO       ", "MARIA       "}));
        QCOMPARE(column(to, QStringLiteral("CDFILIAL")), (QStringList{"0001", "0001"}));
        QCOMPARE(column(to, QStringLiteral("NMFILIAL")), (QStringList{"Matriz", "Matriz"}));
        QCOMPARE(column(to, QStringLiteral("DSEMAIL")),
                 (QStringList{"bruno@matriz.example.com", "maria@matriz.example.com"}));
    }

    void proposalWithoutHeadquarters()
    {
        // CAIO has approved nothing, and 0003 has no headquarters configured
        const wire::Reply r = call(QStringLiteral("CAIO"), QStringLiteral("GetDadosEmail"),
                                   {QStringLiteral("0003"), QStringLiteral("CAIO")});
        QVERIFY2(r.ok(), qPrintable(r.errorMessage));
        // The sender packet still has its one row, although CAIO has neither an approved menu nor
        // an address of his own; only the list of recipients is empty.
        QCOMPARE(r.result.toArray()[0].toPacket().rows.size(), size_t(1));
        QVERIFY(r.result.toArray()[1].toPacket().rows.empty());
        // ANA is linked to 0002 alone, so the same question about 0003 is refused for her rather
        // than answered with an empty list.
        QCOMPARE(call(QStringLiteral("ANA"), QStringLiteral("GetDadosEmail"),
                      {QStringLiteral("0003"), QStringLiteral("ANA")})
                     .errorCode,
                 QStringLiteral("forbidden"));
    }

    // The code "T" asks for all operators of the branch; any other value is taken as one
    // operator's code. The branch asked for is 0001 in each row.
    void operatorLookup_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("all of headquarters") << "T" << QStringList{"BRUNO       ", "MARIA       "};
        QTest::newRow("one, filled out") << "MARIA       " << QStringList{"MARIA       "};
        // ANA exists, but is linked to 0002 and not to 0001, so the look-up succeeds and finds
        // nobody.
        QTest::newRow("operator of another branch") << "ANA" << QStringList();
    }

    void operatorLookup()
    {
        QFETCH(QString, code);
        QFETCH(QStringList, found);
        const wire::Reply r =
            call(QStringLiteral("ANA"), QStringLiteral("GetVdOperadores"), {code, QStringLiteral("0001")});
        QVERIFY2(r.ok(), qPrintable(r.errorMessage));
        const wire::DataPacket p = r.result.toPacket();
        QCOMPARE(column(p, QStringLiteral("CDOPERADOR")), found);
        QVERIFY(p.fieldIndex(QStringLiteral("NMOPERADOR")) >= 0);
        // last() must not be called on an empty list, and the row for ANA finds none.
        if (!found.isEmpty())
            QVERIFY(column(p, QStringLiteral("DSEMAILOPER")).last().endsWith(QStringLiteral("@matriz.example.com")));
    }

    // Only the operators of a headquarters that one of the caller's branches reports to.
    void operatorsOfOtherBranchesStayHidden()
    {
        // CAIO is linked to 0003, so there is an operator to hide. ANA's branch 0002 reports to
        // 0001 only, and the reply is an empty success, not "forbidden".
        const wire::Reply r = call(QStringLiteral("ANA"), QStringLiteral("GetVdOperadores"),
                                   {QStringLiteral("T"), QStringLiteral("0003")});
        QVERIFY2(r.ok(), qPrintable(r.errorMessage));
        QCOMPARE(column(r.result.toPacket(), QStringLiteral("CDOPERADOR")), QStringList());
    }

    // Follows one mail through its life: registered by ANA, left alone when CAIO tries to withdraw
    // it, withdrawn by ANA, then gone. The number returned by the registration ties the steps
    // together, so their order can't be changed.
    void registerAndWithdraw()
    {
        const wire::Reply r =
            call(QStringLiteral("ANA"), QStringLiteral("EnviaEmailMatriz"), mail(recipients(TwoRecipients)));
        QVERIFY2(r.ok(), qPrintable(r.errorMessage));
        const qint64 id = r.result.toArray().value(0).toInteger();
        QVERIFY(id > 0);
        // With the SMTP flag off the mail is only recorded: IDENVIADO stays 'N'. The sender's
        // address and operator are checked in the same query.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM EMAILMATRIZ WHERE NREMAILMATRIZ = ? AND CDOPERADOR = 'ANA'"
                                      " AND DSEMAILREM = 'ana@campinas.example.com' AND IDENVIADO = 'N'"),
                       {id}),
                 1);
        // stored trimmed, as the server will put them in the headers
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM EMAILDEST WHERE NREMAILMATRIZ = ?"
                                      " AND CDOPERADOR IN ('MARIA', 'BRUNO') AND DSEMAIL LIKE '%@matriz.example.com'"),
                       {id}),
                 2);

        // another operator's session cannot withdraw it
        const wire::Reply foreign = call(QStringLiteral("CAIO"), QStringLiteral("ApagaInfoEmail"), {id});
        // CAIO is linked to 0002 as well, the branch of this mail. The refusal therefore shows
        // that a mail belongs to the operator who registered it, not to the branch.
        QCOMPARE(foreign.errorCode, QStringLiteral("forbidden"));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM EMAILMATRIZ WHERE NREMAILMATRIZ = ?"), {id}), 1);

        const wire::Reply mine = call(QStringLiteral("ANA"), QStringLiteral("ApagaInfoEmail"), {id});
        QVERIFY2(mine.ok(), qPrintable(mine.errorMessage));
        QVERIFY(mine.result.isNull());
        // Withdrawing has to remove the recipients along with the mail; counting EMAILMATRIZ alone
        // wouldn't notice rows left behind in EMAILDEST.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM EMAILMATRIZ WHERE NREMAILMATRIZ = ?"), {id}), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM EMAILDEST WHERE NREMAILMATRIZ = ?"), {id}), 0);

        // A number that no longer exists gets the same error code as another operator's mail.
        QCOMPARE(call(QStringLiteral("ANA"), QStringLiteral("ApagaInfoEmail"), {id}).errorCode,
                 QStringLiteral("forbidden"));
    }

    // Each row starts from arguments that would be accepted and spoils one thing, so the expected
    // error can only come from that. The messages are beginnings; where the exact limit matters,
    // nearly the whole sentence is given.
    void refusedRegistration_data()
    {
        QTest::addColumn<ValueList>("args");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("message"); // the start of the message
        const wire::DataPacket two = recipients(TwoRecipients);
        // A packet with MARIA as its only recipient, for the cases where her name or address is at
        // fault. The messages then speak of "Destinatário 1", counted from 1.
        const auto one = [](const QString &name, const QString &email) {
            return recipients({{"0001", "Matriz", "MARIA", name, email}});
        };
        const QString none;
        // Address, subject and recipients are all good here; just the flag differs. That makes it
        // the one row that expects server_error, since the request is fine and the server lacks
        // the setting.
        QTest::newRow("SMTP asked") << mail(two, QStringLiteral("ana@campinas.example.com"), QStringLiteral("Assunto"),
                                            true)
                                    << "server_error"
                                    << "Servidor SMTP não configurado no servidor de aplicação.";
        // Written out in full because mail() has no parameter for the text. 4001 is one character
        // more than the column holds.
        QTest::newRow("text beyond its column")
            << ValueList{QStringLiteral("0002"),
                         QStringLiteral("ANA"),
                         QStringLiteral("ana@campinas.example.com"),
                         two,
                         QStringLiteral("Assunto"),
                         QString(4001, u'x'),
                         false}
            << "bad_arguments"
            << "EnviaEmailMatriz: o argumento 6 deve ser um texto de até 4000 caracteres";
        QTest::newRow("sender without domain") << mail(two, QStringLiteral("ana@campinas")) << "bad_arguments"
                                               << "Endereço";
        // A line break inside a header value would end that header, and "Bcc:" would begin a new
        // one with a further recipient. The same idea is tried below on the recipient's address,
        // the recipient's name and the subject.
        QTest::newRow("sender with a header after it")
            << mail(two, QStringLiteral("ana@campinas.example.com\r\nBcc: todos@example.com")) << "bad_arguments"
            << "Endereço";
        // Only the bare address is accepted as sender, not the form with a display name and angle
        // brackets.
        QTest::newRow("sender as name and address")
            << mail(two, QStringLiteral("Ana <ana@campinas.example.com>")) << "bad_arguments"
            << "Endereço";
        QTest::newRow("empty sender") << mail(two, QString()) << "bad_arguments"
                                      << "E-mail do remetente";
        // A lone line feed here, where the sender's case uses carriage return and line feed:
        // either must be refused.
        QTest::newRow("recipient address with a line break")
            << mail(one(QStringLiteral("Maria"), QStringLiteral("maria@matriz.example.com\nBcc: x@example.com")))
            << "bad_arguments"
            << "Destinatário 1: endereço";
        QTest::newRow("recipient name with a line break")
            << mail(one(QStringLiteral("Maria\r\nBcc: x@example.com"), QStringLiteral("maria@matriz.example.com")))
            << "bad_arguments"
            << "Destinatário 1: nome";
        QTest::newRow("recipient without address") << mail(one(QStringLiteral("Maria"), QString())) << "bad_arguments"
                                                   << "Destinatário 1: endereço";
        QTest::newRow("no recipients") << mail(recipients({})) << "bad_arguments"
                                       << "Destinatário deve ser informado.";
        // The DSEMAIL column itself is missing, unlike the row above where it is there but empty.
        // The message hence blames the packet and not recipient 1.
        QTest::newRow("recipients without addresses") << mail(
            recipients({{"0001", "Matriz", "MARIA", "Maria"}}, {"CDFILIAL", "NMFILIAL", "CDOPERADOR", "NMOPERADOR"}))
                                                      << "bad_arguments"
                                                      << "Destinatários: o pacote";
        // The first MARIA is filled out with blanks and the second is not, so the two codes match
        // only once the blanks at the end are ignored.
        QTest::newRow("same recipient twice")
            << mail(recipients({TwoRecipients[0], {"0001", "Matriz", "MARIA", "Maria", "maria@matriz.example.com"}}))
            << "bad_arguments"
            << "Operador MARIA";
        QTest::newRow("subject with a line break")
            << mail(two, QStringLiteral("ana@campinas.example.com"), QStringLiteral("Cardápios\r\nBcc: x@example.com"))
            << "bad_arguments"
            << "Assunto não pode";
        // One over the limit of 200. The subject is at index 4, which the message calls argument
        // 5.
        QTest::newRow("subject too long")
            << mail(two, QStringLiteral("ana@campinas.example.com"), QString(201, u'a')) << "bad_arguments"
            << "EnviaEmailMatriz: o argumento 5 deve ser um texto de até 200 caracteres";
        // Two blanks, not an empty string: the subject has to count as empty after trimming.
        QTest::newRow("empty subject") << mail(two, QStringLiteral("ana@campinas.example.com"), QStringLiteral("  "))
                                       << "bad_arguments"
                                       << "Assunto deve";
        ValueList noText = mail(two);
        noText[5] = QString();
        QTest::newRow("empty text") << noText << "bad_arguments"
                                    << "Mensagem deve";
        // ANA is linked to 0002 only, so naming 0003 is refused although everything else is in
        // order.
        ValueList otherBranch = mail(two);
        otherBranch[0] = QStringLiteral("0003");
        QTest::newRow("branch not linked") << otherBranch << "forbidden"
                                           << "Filial 0003 não está liberada";
        // CAIO is a real operator and linked to 0002, so the only thing wrong is that the session
        // is ANA's.
        ValueList otherOperator = mail(two);
        otherOperator[1] = QStringLiteral("CAIO");
        QTest::newRow("another operator") << otherOperator << "forbidden"
                                          << "";
        // The address is good but comes as plain text where a packet belongs. The empty message in
        // this row and the one before matches any text, because startsWith("") is true, so only
        // the error code is compared.
        ValueList notAPacket = mail(two);
        notAPacket[3] = QStringLiteral("maria@matriz.example.com");
        QTest::newRow("recipients as text") << notAPacket << "bad_arguments"
                                            << "";
    }

    void refusedRegistration()
    {
        QFETCH(ValueList, args);
        QFETCH(QString, error);
        QFETCH(QString, message);
        // Both tables are counted before and after the call instead of being expected empty, so
        // the check doesn't depend on what other tests left there. It shows that a refused mail
        // leaves neither its own row nor some of its recipients behind.
        const qint64 mails = count(QStringLiteral("SELECT COUNT(*) FROM EMAILMATRIZ"));
        const qint64 dests = count(QStringLiteral("SELECT COUNT(*) FROM EMAILDEST"));
        // Each case is sent in ANA's session, which is what makes the other branch and the other
        // operator foreign.
        const wire::Reply r = call(QStringLiteral("ANA"), QStringLiteral("EnviaEmailMatriz"), args);
        QCOMPARE(r.errorCode, error);
        QVERIFY2(r.errorMessage.startsWith(message), qPrintable(r.errorMessage));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM EMAILMATRIZ")), mails);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM EMAILDEST")), dests);
    }
};

QTEST_GUILESS_MAIN(tst_EmailMethods)
#include "tst_email_methods.moc"
