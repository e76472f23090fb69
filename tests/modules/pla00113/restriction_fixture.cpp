/*
 * Adds menus and contract restrictions to the module fixture's company. The base set-up must come
 * first, since it creates the database and the branches and services that these rows name. The
 * rows then go in through exec while the server is already running.
 */
#include "restriction_fixture.h"

namespace {

// Restrictions count days, not dishes. Branch 0001 has four meat rows, P1 on days 1 and 2 and P3
// on days 2 and 4, but day 2 counts once, which gives 3 days against the limit of 2.
const QStringList kRestrictions = {
    "INSERT INTO CATEPROD (CDCATEPROD, NMCATEPROD) VALUES ('CARNE', 'Carnes'), ('SOBR', 'Sobremesas'),"
    " ('MAR', 'Frutos do mar')",
    "INSERT INTO PRODUTO (CDPRODUTO, NMPRODUTO, CDCATEPROD, CDUNIDADE) VALUES ('P1', 'Picanha', 'CARNE', 'KG'),"
    " ('P2', 'Pudim', 'SOBR', 'KG'), ('P3', 'Costela', 'CARNE', 'KG'), ('P4', 'Camarão', 'MAR', 'KG')",
    "INSERT INTO CARDMES (CDFILIAL, CDSERVFILI, DTMESCARD, DTLIMAPROVFILI) VALUES"
    " ('0001', '00001', '2024-03-01', '2024-02-25'), ('0002', '00001', '2024-03-01', '2024-02-25')",
    "INSERT INTO ITEMCARD (CDFILIAL, CDSERVFILI, DTMESCARD, DTCARDAPIO, CDPRODUTO, QTPERCAPITA, QTREFEICAO) VALUES"
    " ('0001', '00001', '2024-03-01', '2024-03-01', 'P1', 0.2, 100),"
    " ('0001', '00001', '2024-03-01', '2024-03-02', 'P1', 0.2, 100),"
    " ('0001', '00001', '2024-03-01', '2024-03-02', 'P3', 0.1, 100),"
    " ('0001', '00001', '2024-03-01', '2024-03-04', 'P3', 0.2, 100),"
    " ('0001', '00001', '2024-03-01', '2024-03-05', 'P2', 0.1, 100),"
    " ('0002', '00001', '2024-03-01', '2024-03-01', 'P1', 0.2, 50)",
    "INSERT INTO RESTRCONTR (CDFILIAL, CDSERVFILI, IDTIPORESTR, CDCATEPROD, CDPRODUTO, QTLIMITE, DSRESTRCONTR) VALUES"
    " ('0001', '00001', 'A', 'CARNE', NULL, 2, 'Carne vermelha no máximo 2 dias'),"
    " ('0001', '00001', 'O', NULL, 'P2', 1, 'Pudim ao menos 1 dia'),"
    " ('0001', '00001', 'P', NULL, 'P4', NULL, 'Camarão proibido')",
};

} // namespace

QString RestrictionFixture::setUp()
{
    if (const QString failed = ModuleFixture::setUp(); !failed.isEmpty())
        return failed;
    return exec(kRestrictions);
}
