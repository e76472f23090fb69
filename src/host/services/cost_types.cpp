/*
 * Loads the cost types into a data module and keeps their numbers in a list parallel to the
 * returned names, so a combo position can be turned into a number and back. ListaTipoCusto has to
 * run first: the other two functions read the list it left, which is shared by all callers.
 */
#include "cost_types.h"

#include "operation.h"

#include "host/net/connection_caller.h"
#include "protocol/cust_prod_client.h"

namespace host {

std::unique_ptr<TdtmCustProd> dtmCustProd;

namespace {
// the numbers of the list last handed out, by position
QList<int> g_costTypeNumbers;
} // namespace

TdtmCustProd::TdtmCustProd(QObject *parent) : QObject(parent) {}

QStringList ListaTipoCusto(TNetConnection &net, std::unique_ptr<TdtmCustProd> &dm)
{
    if (!dm)
        dm = std::make_unique<TdtmCustProd>();
    ClientDataSet &cds = dm->cdsTipoCusto;
    cds.setData(ClientOf<protocol::cust_prod::CustProdClient>(net)->GetTiposCusto());
    Field *code = cds.fieldByName(QStringLiteral("CDTIPOCUSTO"));
    Field *name = cds.fieldByName(QStringLiteral("NMTIPOCUSTO"));
    QStringList names;
    QList<int> numbers;
    for (cds.first(); !cds.eof(); cds.next()) {
        bool ok = false;
        const int n = code->asString().trimmed().toInt(&ok);
        if (!ok)
            throw ServerError(ErrProtocol,
                              QStringLiteral("O tipo de custo \"%1\" não tem código numérico.").arg(code->asString()));
        numbers << n;
        names << name->asString().trimmed();
    }
    cds.first();
    // Replaced only once every row has parsed, so a code that is not numeric leaves the earlier
    // list in force.
    g_costTypeNumbers = numbers;
    return names;
}

int NumeroTipoCusto(int index)
{
    // This also catches -1, the index of a combo with no selection; the Abort thrown here keeps
    // the access below in range.
    if (index < 0 || index >= g_costTypeNumbers.size())
        MensErro(QStringLiteral("Tipo de custo deve ser informado."), true);
    return g_costTypeNumbers[index];
}

int costTypePosition(const QString &code)
{
    bool ok = false;
    const int number = code.trimmed().toInt(&ok);
    // With the numbers 3, 7, 9 the code " 07 " gives position 1.
    return ok ? int(g_costTypeNumbers.indexOf(number)) : -1;
}

} // namespace host
