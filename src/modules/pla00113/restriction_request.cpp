/*
 * Checks a loosely typed list of values and turns it into a request, ending the operation with a
 * message at the first value that fails. The count is checked before any value is read, so the
 * later index reads stay in range. Both codes go through one helper, and the month comes last.
 */
#include "restriction_request.h"

#include "host/services/operation.h"

#include <QDateTime>

namespace pla00113 {

namespace {

const QString kScreen = QStringLiteral("PLA00113");

[[noreturn]] void refuse(const QString &text)
{
    host::MensErro(QStringLiteral("Tela %1: %2").arg(kScreen, text), true);
    throw host::Abort(); // MensErro with abort never returns; this keeps the compiler sure of it
}

// what names the value ("filial"); missing is the message when it is empty.
QString codeAt(const QVariantList &values, int index, const QString &what, const QString &missing, int maxLength)
{
    // The caller has already checked the count. Messages number the values from 1, so the branch
    // at index 1 is reported as value 2.
    const QVariant &v = values.at(index);
    if (v.typeId() != QMetaType::QString)
        refuse(QStringLiteral("o código de %1 deve ser um texto (valor %2 recebido: %3).")
                   .arg(what)
                   .arg(index + 1)
                   .arg(v.isValid() ? QString::fromLatin1(v.typeName()) : QStringLiteral("nulo")));
    QString code = v.toString();
    // Blanks go before the two checks below: "01  " becomes "01", and a code of blanks alone
    // counts as missing.
    while (code.endsWith(QLatin1Char(' ')))
        code.chop(1);
    if (code.isEmpty())
        refuse(missing);
    if (code.size() > maxLength)
        refuse(QStringLiteral("o código de %1 \"%2\" tem mais de %3 caracteres.").arg(what, code).arg(maxLength));
    return code;
}

} // namespace

RestrictionRequest RestrictionRequest::fromValues(const QVariantList &values)
{
    if (values.size() < 4 || values.size() > 5)
        refuse(QStringLiteral("esperados o modo, a filial, o serviço e o mês do cardápio (4 ou 5 valores); "
                              "recebidos %1.")
                   .arg(values.size()));

    RestrictionRequest r;
    r.mode = values.at(0).typeId() == QMetaType::QString ? values.at(0).toString() : QString();
    if (r.mode != QLatin1String("CALCULA"))
        refuse(QStringLiteral("modo \"%1\" desconhecido; o modo esperado é \"CALCULA\".").arg(values.at(0).toString()));
    r.branch = codeAt(values, 1, QStringLiteral("filial"), QStringLiteral("filial deve ser informada."), 4);
    r.service = codeAt(values, 2, QStringLiteral("serviço"), QStringLiteral("serviço deve ser informado."), 5);

    // A date written as text is not converted: day stays null and is refused below.
    const QVariant &month = values.at(3);
    QDate day;
    if (month.typeId() == QMetaType::QDate)
        day = month.toDate();
    else if (month.typeId() == QMetaType::QDateTime)
        day = month.toDateTime().date();
    if (!day.isValid())
        refuse(QStringLiteral("o mês do cardápio deve ser uma data válida."));
    // The 17th and the 30th of one month both give its 1st, so requests for the same month compare
    // equal.
    r.month = QDate(day.year(), day.month(), 1);
    return r;
}

} // namespace pla00113
