#include "server/demo/demo_company.h"

#include "server/crypto.h"
#include "server/storage/storage.h"
#include "server/storage/transaction.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QSqlQuery>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace server {

namespace {

QString u8(const char *text) { return QString::fromUtf8(text); }

// splitmix64: the same numbers on every platform and library, so the company is the same
// wherever it is made
class Random {
public:
    explicit Random(quint64 seed) : m_state(seed) {}
    // Each call moves the state on by one fixed step and mixes a copy of it into the result. A
    // sequence therefore depends on the seed and on the number of draws before it: one draw added
    // or left out changes what is drawn later from the same generator.
    quint64 next()
    {
        quint64 z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // The top 53 bits, as many as a double holds exactly, scaled by 2^-53: the result starts at 0
    // and stays below 1.
    double uniform() { return double(next() >> 11) * 0x1.0p-53; }
    // For n of 1 or less the answer is 0 and no number is drawn, so choosing from a list with a
    // single entry does not move the sequence on, while choosing from two does. Otherwise the
    // result is 0 to n - 1.
    int below(int n) { return n <= 1 ? 0 : int(next() % quint64(n)); }
    double between(double low, double high) { return low + (high - low) * uniform(); }
    bool chance(double p) { return uniform() < p; }

private:
    quint64 m_state;
};

quint64 seedOf(const QString &text)
{
    quint64 h = 1469598103934665603ULL; // FNV-1a
    for (const QChar c : text) {
        h ^= c.unicode();
        h *= 1099511628211ULL;
    }
    return h;
}

QVariant orNull(const QString &text) { return text.isEmpty() ? QVariant() : QVariant(text); }

QVariant orNull(const QDateTime &time) { return time.isValid() ? QVariant(time) : QVariant(); }

double cents(double value) { return std::round(value * 100.0) / 100.0; }

// Created for the owner alone, refusing a symbolic link planted where the file goes.
void writePrivateFile(const QString &path, const QByteArray &content)
{
    const QByteArray p = path.toLocal8Bit();
    const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot write " + p.toStdString() + ": " + std::strerror(errno));
    const bool ok =
        ::fchmod(fd, 0600) == 0 && ::write(fd, content.constData(), size_t(content.size())) == ssize_t(content.size());
    const int error = errno;
    ::close(fd);
    if (!ok)
        throw std::runtime_error("cannot write " + p.toStdString() + ": " + std::strerror(error));
}

// Many rows per statement, each statement prepared once: one round trip per batch instead of
// per row, which is what makes a large company quick on PostgreSQL as well.
class BulkInsert {
public:
    BulkInsert(Storage &storage, const QString &table, const QStringList &columns)
        : m_storage(storage),
          m_columns(int(columns.size())),
          m_batch(std::max(1, 900 / int(columns.size())))
    {
        m_head = QStringLiteral("INSERT INTO %1 (%2) VALUES ").arg(table, columns.join(QStringLiteral(", ")));
    }

    void add(const QVariantList &row)
    {
        // Values are kept in one flat list and matched to the placeholders by position, so a row
        // of the wrong length would shift the ones after it.
        if (row.size() != m_columns)
            throw std::logic_error("bulk insert: wrong number of values");
        m_values += row;
        if (++m_pending == m_batch)
            flush();
    }

    // rows of this table refer to rows of parent: those go first
    void after(BulkInsert &parent) { m_parent = &parent; }

    void flush()
    {
        if (m_pending == 0)
            return;
        if (m_parent)
            m_parent->flush();
        QString sql = m_head;
        const QString one =
            QLatin1Char('(') + QStringList(m_columns, QStringLiteral("?")).join(QLatin1Char(',')) + QLatin1Char(')');
        for (int i = 0; i < m_pending; ++i)
            sql += (i ? QStringLiteral(",") : QString()) + one;
        if (m_pending == m_batch)
            m_storage.execCached(sql, m_values);
        else
            m_storage.exec(sql, m_values);
        m_rows += m_pending;
        m_values.clear();
        m_pending = 0;
    }

    qint64 rows() const { return m_rows + m_pending; }

private:
    Storage &m_storage;
    BulkInsert *m_parent = nullptr;
    int m_columns;
    int m_batch;
    QString m_head;
    QVariantList m_values;
    int m_pending = 0;
    qint64 m_rows = 0;
};

// The services of the company with their cost targets and contract restrictions.
struct ServiceTables {
    explicit ServiceTables(Storage &storage)
        : services(storage, QStringLiteral("SERVICO"),
                   {QStringLiteral("CDFILIAL"), QStringLiteral("CDSERVFILI"), QStringLiteral("NMSERVICO"),
                    QStringLiteral("IDSERVATIV"), QStringLiteral("IDCARDDESCENTR")}),
          targets(storage, QStringLiteral("METACUSTO"),
                  {QStringLiteral("CDFILIAL"), QStringLiteral("CDSERVFILI"), QStringLiteral("VRCUSTPADR"),
                   QStringLiteral("VRPEMAXDIFPLAPA"), QStringLiteral("VRPEMINDIFPLAPA"),
                   QStringLiteral("IDESQUEMALIB")}),
          restrictions(storage, QStringLiteral("RESTRCONTR"),
                       {QStringLiteral("CDFILIAL"), QStringLiteral("CDSERVFILI"), QStringLiteral("IDTIPORESTR"),
                        QStringLiteral("CDCATEPROD"), QStringLiteral("CDPRODUTO"), QStringLiteral("QTLIMITE"),
                        QStringLiteral("DSRESTRCONTR")})
    {
        targets.after(services);
        restrictions.after(services);
    }
    ServiceTables(const ServiceTables &) = delete; // the inserts point at each other
    ServiceTables &operator=(const ServiceTables &) = delete;

    void flush()
    {
        services.flush();
        targets.flush();
        restrictions.flush();
    }

    BulkInsert services;
    BulkInsert targets;
    BulkInsert restrictions;
};

// ---------------------------------------------------------------------------------------
// Catalogue

enum class Role { Rice, Beans, Main, Side, Salad, Dessert, Juice, HotDrink, Bread, Dairy, Soup };
// Decides which dishes planMonth puts on a day and from which range the standard cost is drawn. It
// need not match the service's name: dinner is planned as Lunch.
enum class Meal { Lunch, Breakfast, Supper, Snack };
// Builder::scale casts 0, 1 and 2 to this type to spread its branches, so the values have to stay
// consecutive from 0.
enum class Segment { Hospital, Factory, School };

constexpr int kCostTypes = 2; // "01" average cost, "02" replacement cost

struct Product {
    QString code;
    QString name;
    QString category;
    QString unit;
    Role role;
    double portion;            // quantity per person
    double cost[kCostTypes];   // until the price review
    double raised[kCostTypes]; // from the price review on
};

// Holds a pointer and not the text, so the characters have to live until Catalogue::add has copied
// them. In a list of styles, price is a factor on the price of the base.
struct Named {
    const char *name;
    double price;
};

// The code ties products and restrictions to the category; the prefix starts the product codes. No
// two entries share a prefix, so numbering by prefix is numbering by category.
struct Category {
    const char *code;
    const char *name;
    const char *prefix;
};

const Category kCategories[] = {
    {"BASICO", "Arroz e feijão", "BAS"},
    {"CARNES", "Carnes", "CAR"},
    {"AVES", "Aves", "AVE"},
    {"PEIXES", "Peixes e frutos do mar", "PEI"},
    {"OVOS", "Ovos e proteínas vegetais", "OVO"},
    {"GUARNI", "Guarnições", "GUA"},
    {"SALADA", "Saladas", "SAL"},
    {"SOPAS", "Sopas e caldos", "SOP"},
    {"SOBREM", "Sobremesas", "SOB"},
    {"FRUTAS", "Frutas", "FRU"},
    {"BEBIDA", "Bebidas", "BEB"},
    {"PAES", "Pães e bolos", "PAO"},
    {"LATIC", "Laticínios e frios", "LAT"},
};

class Catalogue {
public:
    explicit Catalogue(Random &rng) : m_rng(rng)
    {
        const QList<Named> cuts = {{"Patinho", 42},   {"Acém", 31},      {"Alcatra", 49},    {"Coxão mole", 44},
                                   {"Fraldinha", 46}, {"Músculo", 30},   {"Contrafilé", 52}, {"Cupim", 39},
                                   {"Lagarto", 43},   {"Coxão duro", 36}};
        const QList<Named> beefStyles = {{"assado", 1.0},
                                         {"grelhado", 1.02},
                                         {"ao molho madeira", 1.06},
                                         {"em cubos ao molho", 1.04},
                                         {"acebolado", 1.03}};
        combine("CARNES", Role::Main, "KG", 0.150, cuts, beefStyles);
        add("CARNES", Role::Main, "KG", 0.150,
            {{"Carne moída refogada", 34},
             {"Almôndegas ao sugo", 33},
             {"Estrogonofe de carne", 40},
             {"Picadinho de carne", 38},
             {"Bife à milanesa", 41},
             {"Rocambole de carne", 37},
             {"Carne de panela", 39},
             {"Pernil suíno assado", 24},
             {"Lombo suíno assado", 27},
             {"Bisteca suína grelhada", 22},
             {"Linguiça toscana assada", 21},
             {"Costelinha suína ao barbecue", 26},
             {"Feijoada completa", 28}});
        combine(
            "AVES", Role::Main, "KG", 0.180,
            {{"Filé de frango", 21},
             {"Peito de frango", 19},
             {"Filé de sobrecoxa", 17},
             {"Peito de peru", 36},
             {"Medalhão de frango", 23}},
            {{"grelhado", 1.0}, {"assado", 1.0}, {"ao molho de ervas", 1.05}, {"empanado", 1.08}, {"ao curry", 1.06}});
        add("AVES", Role::Main, "KG", 0.180,
            {{"Frango xadrez", 20},
             {"Galinhada", 17},
             {"Estrogonofe de frango", 22},
             {"Fricassê de frango", 21},
             {"Frango à passarinho", 16},
             {"Coxinha da asa assada", 15}});
        combine("PEIXES", Role::Main, "KG", 0.160,
                {{"Filé de tilápia", 38},
                 {"Filé de merluza", 31},
                 {"Filé de pescada", 33},
                 {"Filé de cação", 35},
                 {"Filé de salmão", 74},
                 {"Filé de panga", 24},
                 {"Filé de saint peter", 40}},
                {{"grelhado", 1.0}, {"assado", 1.0}, {"ao molho de limão", 1.05}, {"empanado", 1.08}});
        add("PEIXES", Role::Main, "KG", 0.160,
            {{"Moqueca de peixe", 36},
             {"Bacalhoada", 62},
             {"Peixe à portuguesa", 37},
             {"Isca de peixe", 32},
             {"Escondidinho de atum", 29}});
        add("OVOS", Role::Main, "KG", 0.150,
            {{"Omelete de legumes", 14},
             {"Ovos mexidos", 12},
             {"Fritada de espinafre", 15},
             {"Hambúrguer de soja", 19},
             {"Quibe de abóbora", 16},
             {"Grão-de-bico ao curry", 13},
             {"Lasanha de berinjela", 18},
             {"Torta de legumes", 17}});
        add("BASICO", Role::Rice, "KG", 0.120,
            {{"Arroz branco", 5.4},
             {"Arroz integral", 6.9},
             {"Arroz à grega", 7.8},
             {"Arroz com brócolis", 8.4},
             {"Arroz com cenoura", 6.6}});
        add("BASICO", Role::Beans, "KG", 0.100,
            {{"Feijão carioca", 8.2},
             {"Feijão preto", 9.1},
             {"Feijão de corda", 10.4},
             {"Lentilha", 13.5},
             {"Tutu de feijão", 9.6}});
        add("GUARNI", Role::Side, "KG", 0.100,
            {{"Batata sauté", 9.5},       {"Purê de batata", 8.7},       {"Mandioca cozida", 6.2},
             {"Farofa de cenoura", 11.0}, {"Polenta frita", 7.4},        {"Macarrão alho e óleo", 8.1},
             {"Legumes no vapor", 9.8},   {"Abobrinha refogada", 7.9},   {"Couve refogada", 10.2},
             {"Creme de milho", 9.1},     {"Batata-doce assada", 6.8},   {"Chuchu refogado", 5.6},
             {"Quiabo refogado", 10.6},   {"Espaguete ao sugo", 8.9},    {"Nhoque ao sugo", 12.4},
             {"Cuscuz paulista", 11.3},   {"Mandioquinha sauté", 13.8},  {"Berinjela à parmegiana", 13.1},
             {"Batata palha", 14.2},      {"Jardineira de legumes", 9.3}});
        add("SALADA", Role::Salad, "KG", 0.050,
            {{"Alface americana", 9.8},
             {"Alface crespa", 8.4},
             {"Rúcula", 16.5},
             {"Agrião", 15.2},
             {"Repolho roxo", 6.1},
             {"Repolho branco", 5.2},
             {"Tomate", 8.9},
             {"Pepino", 7.3},
             {"Cenoura ralada", 5.9},
             {"Beterraba cozida", 6.4},
             {"Vinagrete", 9.2},
             {"Maionese de legumes", 13.6},
             {"Salada de grão-de-bico", 12.8},
             {"Tabule", 11.9},
             {"Acelga", 7.7},
             {"Couve-flor", 12.1},
             {"Brócolis", 13.4},
             {"Palmito", 38.0},
             {"Salada de feijão-fradinho", 10.8},
             {"Chicória", 9.0}});
        add("SOPAS", Role::Soup, "KG", 0.300,
            {{"Sopa de legumes", 6.8},
             {"Canja de galinha", 8.9},
             {"Caldo verde", 7.6},
             {"Sopa de feijão", 7.1},
             {"Creme de abóbora", 7.9},
             {"Sopa de lentilha", 8.2},
             {"Caldo de mandioca", 7.4},
             {"Sopa de macarrão", 6.5}});
        add("SOBREM", Role::Dessert, "KG", 0.080,
            {{"Pudim de leite", 24},
             {"Mousse de maracujá", 22},
             {"Gelatina de morango", 12},
             {"Doce de leite", 21},
             {"Arroz-doce", 16},
             {"Pavê de chocolate", 27},
             {"Bolo de cenoura com chocolate", 20},
             {"Canjica", 15},
             {"Goiabada com queijo", 23},
             {"Sagu de uva", 14},
             {"Manjar de coco", 19},
             {"Brigadeiro de colher", 29},
             {"Curau de milho", 17},
             {"Quindim", 31},
             {"Salada de frutas", 15},
             {"Torta de limão", 26}});
        add("FRUTAS", Role::Dessert, "KG", 0.150,
            {{"Banana prata", 5.8},
             {"Maçã gala", 9.4},
             {"Laranja pera", 4.2},
             {"Mamão formosa", 6.3},
             {"Melancia", 3.1},
             {"Abacaxi", 5.5},
             {"Manga palmer", 7.8},
             {"Tangerina ponkan", 6.0},
             {"Melão amarelo", 5.9},
             {"Uva niágara", 11.5},
             {"Goiaba", 7.2},
             {"Kiwi", 16.0},
             {"Pera", 12.3},
             {"Caqui", 9.9}});
        add("BEBIDA", Role::Juice, "L", 0.200,
            {{"Suco de laranja", 7.2},
             {"Suco de uva", 8.1},
             {"Suco de caju", 5.3},
             {"Suco de maracujá", 6.4},
             {"Suco de acerola", 5.1},
             {"Suco de goiaba", 5.6},
             {"Refresco de limão", 3.4},
             {"Chá mate gelado", 3.0},
             {"Refrigerante de cola", 5.2},
             {"Água de coco", 7.9}});
        add("BEBIDA", Role::HotDrink, "L", 0.200,
            {{"Café coado", 3.2},
             {"Café com leite", 4.4},
             {"Leite integral", 4.9},
             {"Achocolatado", 6.1},
             {"Chá de camomila", 1.6},
             {"Chá de erva-doce", 1.6},
             {"Leite desnatado", 5.2}});
        add("PAES", Role::Bread, "UN", 1.0,
            {{"Pão francês", 0.62},
             {"Pão de forma integral", 0.48},
             {"Pão de queijo", 0.85},
             {"Pão doce", 0.95},
             {"Bisnaguinha", 0.41},
             {"Pão sírio", 0.78},
             {"Pão de milho", 0.70},
             {"Broa de fubá", 0.88},
             {"Croissant", 1.60},
             {"Pão australiano", 0.92},
             {"Fatia de bolo de laranja", 1.10},
             {"Fatia de bolo de fubá", 1.05}});
        add("LATIC", Role::Dairy, "KG", 0.025,
            {{"Queijo muçarela", 42},
             {"Queijo prato", 46},
             {"Queijo minas frescal", 38},
             {"Presunto cozido", 34},
             {"Peito de peru defumado", 58},
             {"Manteiga", 55},
             {"Margarina", 16},
             {"Requeijão cremoso", 31},
             {"Ricota", 29},
             {"Mortadela", 22}});
    }

    const std::vector<Product> &products() const { return m_products; }
    const QList<int> &ofRole(Role role) const { return m_byRole[int(role)]; }

    // Compares the full name, accents included, and returns the first match. A name that is not in
    // the catalogue throws, so a mistyped restriction stops the installation instead of being
    // ignored.
    int byName(const char *name) const
    {
        const QString n = u8(name);
        for (size_t i = 0; i < m_products.size(); ++i) {
            if (m_products[i].name == n)
                return int(i);
        }
        throw std::logic_error("demo catalogue: no product " + n.toStdString());
    }

private:
    void combine(const char *category, Role role, const char *unit, double portion, const QList<Named> &bases,
                 const QList<Named> &styles)
    {
        QList<Named> names;
        std::vector<QByteArray> keep;
        for (const Named &b : bases) {
            for (const Named &s : styles) {
                keep.push_back(QByteArray(b.name) + ' ' + s.name);
                names.append({nullptr, b.price * s.price});
            }
        }
        // The pointers are set after the last push_back, when keep no longer moves its elements.
        // add copies the text into a QString, so keep may go when this function returns.
        for (qsizetype i = 0; i < names.size(); ++i)
            names[i].name = keep[size_t(i)].constData();
        add(category, role, unit, portion, names);
    }

    void add(const char *category, Role role, const char *unit, double portion, const QList<Named> &items)
    {
        // The category has to be one listed in kCategories: the result is used without a test for
        // the end of the table.
        const Category *c = std::find_if(std::begin(kCategories), std::end(kCategories),
                                         [&](const Category &k) { return qstrcmp(k.code, category) == 0; });
        // The number runs on across calls with the same prefix. Rice takes BAS001 to BAS005, so
        // the first bean dish, added by the next call for that category, becomes BAS006.
        int &serial = m_serial[QLatin1String(c->prefix)];
        for (const Named &n : items) {
            Product p;
            p.code = QStringLiteral("%1%2").arg(QLatin1String(c->prefix)).arg(++serial, 3, 10, QLatin1Char('0'));
            p.name = u8(n.name);
            p.category = QLatin1String(category);
            p.unit = QLatin1String(unit);
            p.role = role;
            p.portion = portion;
            // the average cost drifts around the list price; replacement costs run a little above
            const double average = n.price * m_rng.between(0.94, 1.06);
            // For a list price of 42 the average lies between 39.48 and 44.52. The replacement
            // cost starts from the unrounded average, the raised prices further down from the
            // rounded costs.
            p.cost[0] = cents(average);
            p.cost[1] = cents(average * m_rng.between(1.03, 1.09));
            // One rise of 2 to 7 percent serves both cost types; the replacement cost is then
            // varied by a further factor of 0.99 to 1.02.
            const double review = m_rng.between(1.02, 1.07);
            p.raised[0] = cents(p.cost[0] * review);
            p.raised[1] = cents(p.cost[1] * review * m_rng.between(0.99, 1.02));
            // Taken before push_back, so the size is the index that the new product is about to
            // get.
            m_byRole[int(role)].append(int(m_products.size()));
            m_products.push_back(p);
        }
    }

    Random &m_rng;
    std::vector<Product> m_products;
    // Sized by the last role: a role added after Soup would index past the end unless this bound
    // changes with it.
    QList<int> m_byRole[int(Role::Soup) + 1];
    QHash<QString, int> m_serial;
};

// ---------------------------------------------------------------------------------------
// The company

struct ServiceSpec {
    const char *code;
    const char *name;
    Meal meal;
    int meals; // meals on an ordinary day
    bool active = true;
};

// One contract rule for one service of the branch. Either category or product is set and the other
// is null. Were both set, the product would decide, as the matching in applyRestrictions looks at
// it first.
struct RestrictionSpec {
    const char *service;
    char kind;            // A at most, O at least, P never
    const char *category; // or
    const char *product;  // by name
    // Counted in days of the month on which the menu has a match, not in items or servings. Kind P
    // does not use it, and demo stores NULL for it.
    int limit;
    const char *text;
};

struct BranchSpec {
    const char *code;
    const char *name;
    Segment segment;
    QStringList groups;
    QList<ServiceSpec> services;
    const char *costType;
    bool mailToHeadquarters;
    bool approveOnlyWithinRestrictions;
    int limitDay;
    bool extendedThisMonth; // headquarters gave the branch until the end of the month
    QList<RestrictionSpec> restrictions;
    int reminderDays = 0; // its operators are reminded of open menus this many days before the limit
};

struct OperatorSpec {
    const char *code;
    const char *name;
    const char *email;
    QStringList groups;
    QStringList branches; // empty: every branch
    bool recipient;       // receives the branches' notices at headquarters
};

// These patterns have no number of meals yet. serving fills it in on a copy, so a service has the
// same code and name wherever it is offered.
const ServiceSpec kBreakfast{"CAFEM", "Café da manhã", Meal::Breakfast, 0};
const ServiceSpec kLunch{"ALMOC", "Almoço", Meal::Lunch, 0};
const ServiceSpec kDinner{"JANTA", "Jantar", Meal::Lunch, 0};
const ServiceSpec kSupper{"CEIAN", "Ceia", Meal::Supper, 0};
const ServiceSpec kSnack{"LANCH", "Lanche da tarde", Meal::Snack, 0};

// s is a copy, so the shared pattern stays as it is. An inactive service is still written to the
// database but gets no menus.
ServiceSpec serving(ServiceSpec s, int meals, bool active = true)
{
    s.meals = meals;
    s.active = active;
    return s;
}

const QString kHeadquarters = QStringLiteral("0001");

QList<BranchSpec> demoBranches()
{
    using S = Segment;
    return {
        {"0002",
         "Hospital Santa Casa Campinas",
         S::Hospital,
         {"HOSP", "SUDESTE"},
         {serving(kBreakfast, 420), serving(kLunch, 610), serving(kDinner, 380), serving(kSupper, 140)},
         "01",
         true,
         false,
         25,
         true,
         {},
         30},
        {"0003",
         "Hospital São Lucas Santos",
         S::Hospital,
         {"HOSP", "SUDESTE"},
         {serving(kBreakfast, 260), serving(kLunch, 390), serving(kDinner, 240), serving(kSupper, 90)},
         "01",
         false,
         true,
         25,
         false,
         {{"ALMOC", 'A', "CARNES", nullptr, 10, "Carne vermelha no máximo 10 dias no mês"},
          {"JANTA", 'P', nullptr, "Linguiça toscana assada", 0, "Embutidos proibidos no jantar dos pacientes"}}},
        {"0004",
         "Hospital Regional Joinville",
         S::Hospital,
         {"HOSP", "SUL"},
         {serving(kBreakfast, 310), serving(kLunch, 480), serving(kDinner, 300), serving(kSupper, 110)},
         "02",
         false,
         true,
         20,
         true,
         {{"ALMOC", 'O', "PEIXES", nullptr, 4, "Peixe ao menos 4 dias no mês"},
          {"ALMOC", 'A', "SOBREM", nullptr, 12, "Sobremesa doce no máximo 12 dias no mês"}}},
        {"0005",
         "Metalúrgica Vale do Paraíba",
         S::Factory,
         {"INDU", "SUDESTE"},
         {serving(kBreakfast, 900), serving(kLunch, 1850), serving(kDinner, 720), serving(kSupper, 310)},
         "01",
         true,
         false,
         25,
         false,
         {{"ALMOC", 'A', "CARNES", nullptr, 12, "Carne vermelha no máximo 12 dias no mês"}}},
        {"0006",
         "Têxtil Blumenau",
         S::Factory,
         {"INDU", "SUL"},
         {serving(kBreakfast, 480), serving(kLunch, 1020), serving(kDinner, 350)},
         "01",
         false,
         false,
         25,
         true,
         {}},
        {"0007",
         "Montadora São Bernardo",
         S::Factory,
         {"INDU", "SUDESTE"},
         {serving(kBreakfast, 1300), serving(kLunch, 2600), serving(kDinner, 1400), serving(kSupper, 520)},
         "01",
         true,
         false,
         28,
         false,
         {}},
        {"0008",
         "Usina Açucareira Piracicaba",
         S::Factory,
         {"INDU", "SUDESTE"},
         {serving(kBreakfast, 640), serving(kLunch, 1100), serving(kDinner, 610)},
         "02",
         false,
         false,
         25,
         true,
         {}},
        {"0009",
         "Frigorífico Chapecó",
         S::Factory,
         {"INDU", "SUL"},
         {serving(kBreakfast, 1150), serving(kLunch, 2200), serving(kDinner, 980), serving(kSupper, 400)},
         "01",
         false,
         true,
         22,
         false,
         {{"ALMOC", 'A', "CARNES", nullptr, 14, "Carne vermelha no máximo 14 dias no mês"},
          {"ALMOC", 'O', "FRUTAS", nullptr, 8, "Fruta de sobremesa ao menos 8 dias no mês"}}},
        {"0010",
         "Petroquímica Camaçari",
         S::Factory,
         {"INDU", "NORDESTE"},
         {serving(kBreakfast, 700), serving(kLunch, 1500), serving(kDinner, 690), serving(kSupper, 260)},
         "01",
         true,
         false,
         25,
         true,
         {}},
        {"0011",
         "Colégio Dom Bosco Curitiba",
         S::School,
         {"ESCO", "SUL"},
         {serving(kBreakfast, 380), serving(kLunch, 540), serving(kSnack, 410), serving(kDinner, 120, false)},
         "01",
         false,
         true,
         20,
         false,
         {{"ALMOC", 'P', nullptr, "Refrigerante de cola", 0, "Refrigerante proibido na merenda"},
          {"ALMOC", 'O', "FRUTAS", nullptr, 10, "Fruta de sobremesa ao menos 10 dias no mês"}}},
        {"0012",
         "Escola Técnica Recife",
         S::School,
         {"ESCO", "NORDESTE"},
         {serving(kLunch, 720), serving(kSnack, 650)},
         "01",
         true,
         false,
         25,
         true,
         {{"ALMOC", 'P', nullptr, "Refrigerante de cola", 0, "Refrigerante proibido na merenda"}}},
        {"0013",
         "Colégio Santo Antônio Natal",
         S::School,
         {"ESCO", "NORDESTE"},
         {serving(kBreakfast, 260), serving(kLunch, 430), serving(kSnack, 300)},
         "01",
         false,
         false,
         25,
         false,
         {}},
    };
}

const QList<std::pair<const char *, const char *>> kBranchGroups = {
    {"HOSP", "Hospitais"},           {"INDU", "Indústrias"},  {"ESCO", "Escolas"},
    {"SUDESTE", "Regional Sudeste"}, {"SUL", "Regional Sul"}, {"NORDESTE", "Regional Nordeste"},
};

// writeOperators looks for these two texts among a group's rights to find out who may withdraw
// approvals and who may release menus, so the table below uses the constants too.
const char *const kCancelRight = "CANC_APROV_CARD";
const char *const kReleaseRight = "LIBERA_CAR_FOR_META";

struct OperatorGroup {
    const char *code;
    const char *name;
    QStringList rights;
    bool releaseScheme; // listed in LCMR
};

// Holding the release right and being listed in the scheme are separate: group 02 has the right
// without the listing, groups 01 and 30 have both.
const QList<OperatorGroup> kOperatorGroups = {
    {"01", "Planejamento da matriz", {kCancelRight, kReleaseRight}, true},
    {"02", "Nutrição da matriz", {kReleaseRight}, false},
    {"10", "Gerentes de unidade", {kCancelRight}, false},
    {"20", "Operadores de unidade", {}, false},
    {"30", "Supervisores regionais", {kReleaseRight}, true},
};

// MATRIZ has to stay in the list. Its presence marks the demo as installed, and it approves or
// withdraws where a branch has nobody else for it. MATRIZ and NUTRICAO name no branches and so are
// linked to all 13, headquarters included; COMPRAS belongs to headquarters alone.
QList<OperatorSpec> demoOperators()
{
    const QStringList south = {"0004", "0006", "0009", "0011"};
    return {
        {"MATRIZ", "Helena Vasconcelos", "helena.vasconcelos@demo.invalid", {"01"}, {}, true},
        {"NUTRICAO", "Carla Martins", "carla.martins@demo.invalid", {"02"}, {}, true},
        {"COMPRAS", "Otávio Ribeiro", "otavio.ribeiro@demo.invalid", {"20"}, {"0001"}, true},
        {"CAMPINAS", "Rafael Nogueira", "rafael.nogueira@demo.invalid", {"10"}, {"0002"}, false},
        {"LITORAL", "Beatriz Moura", "beatriz.moura@demo.invalid", {"20"}, {"0003"}, false},
        {"SUL", "Marcos Schmidt", "marcos.schmidt@demo.invalid", {"10"}, south, false},
        {"SUPERSUL", "Fernanda Costa", "fernanda.costa@demo.invalid", {"30"}, south, false},
        {"VALE", "Luana Prado", "luana.prado@demo.invalid", {"20"}, {"0005", "0007", "0008"}, false},
        {"NORDESTE", "Severino Araújo", "severino.araujo@demo.invalid", {"10"}, {"0010", "0012", "0013"}, false},
        {"ESCOLAS", "Patrícia Lima", "patricia.lima@demo.invalid", {"20"}, {"0011", "0012", "0013"}, false},
    };
}

// approvalState takes the length from the array, so a note can be added without further changes,
// though a new length may change which note a menu gets.
const char *const kRowNotes[] = {
    "Conforme contrato",
    "Aprovado com troca de guarnição no dia 15",
    "Cardápio festivo na última semana",
    "Trocar peixe por frango em caso de falta",
    "Validado com a nutricionista da unidade",
    "Atenção ao número de refeições do feriado",
};

const char *const kGeneralNotes[] = {
    "Aprovação do mês sem ressalvas.",
    "Cardápios revisados com o cliente na reunião mensal.",
    "Quantidades conferidas com a previsão de refeições do cliente.",
};

// ---------------------------------------------------------------------------------------
// Menus

struct Item {
    int product;
    // Per person, in the product's unit. It starts as the standard portion; aimAt then scales it
    // unless the product is counted in units.
    double quantity;
};

// A date on which the service is not offered has no entry, so the days of a month may have gaps.
struct Day {
    QDate date;
    int meals;
    std::vector<Item> items;
};

// A RestrictionSpec made ready for comparing: the product's name has become an index into the
// catalogue, and -1 means that the category decides.
struct Restriction {
    char kind;
    QString category;
    int product = -1;
    int limit;
    QString text;
};

// Action A is an approval by the branch and C its withdrawal. Entries are appended in order of
// time. A withdrawal carries no client time and no notes.
struct LogEntry {
    char action;
    QString operatorCode;
    QDateTime server;
    QDateTime client;
    QString rowNote;
    QString generalNote;
};

struct Menu {
    QString branch;
    QString service;
    QDate month;
    QDate limit;
    QDateTime branchApproval;
    QString approver;
    QString rowNote;
    QString generalNote;
    QDateTime headquartersApproval;
    // Equals the number of log entries, since an approval by the branch and a withdrawal each add
    // one to both. The approval by headquarters adds to neither.
    int version = 0;
    std::vector<Day> days;
    std::vector<LogEntry> log;
};

class Builder {
public:
    Builder(Storage &storage, const QDate &today)
        : m_storage(storage),
          m_today(today),
          m_rng(0x5EED0DE30ULL),
          m_catalogue(m_rng),
          m_reviewDay(QDate(today.year(), today.month(), 1).addMonths(-4))
    {
    }

    DemoCompany::Summary demo(const QString &passwordFile);
    DemoCompany::Summary scale(const QString &passwordFile, int branchCount);

private:
    // The review day itself already has the raised price, as in the rows of CUSTPROD. Of the
    // demo's twelve months, the six oldest are costed with the old prices and the six latest with
    // the raised ones.
    double unitCost(int product, int costType, const QDate &day) const
    {
        const Product &p = m_catalogue.products()[size_t(product)];
        return day >= m_reviewDay ? p.raised[costType] : p.cost[costType];
    }

    void writeReference();
    void writeBranches(const QList<BranchSpec> &branches, const QList<std::pair<const char *, const char *>> &groups);
    void writeOperators(const QList<OperatorSpec> &operators, const QStringList &allBranches,
                        const QString &passwordFile, DemoCompany::Summary &summary);
    void writeMenus(const std::vector<Menu> &menus, DemoCompany::Summary &summary);
    // writes what is still pending and counts the company into summary
    void finish(ServiceTables &tables, const std::vector<Menu> &menus, qsizetype branches,
                DemoCompany::Summary &summary);

    std::vector<Day> planMonth(Random &rng, Segment segment, Meal meal, int meals, const QDate &month) const;
    void applyRestrictions(Random &rng, std::vector<Day> &days, const QList<Restriction> &restrictions,
                           bool breakFirst) const;
    void aimAt(std::vector<Day> &days, int costType, double perMeal) const;
    double deviation(Random &rng, double upper, double lower, bool outside) const;
    QList<Restriction> restrictionsOf(const BranchSpec &b, const char *service) const;
    // one approved menu of month gets an item changed, as headquarters would after the approval
    void changeAfterApproval(QDate month);
    void approvalState(Random &rng, Menu &menu, int monthOffset, int ordinal, const QStringList &approvers,
                       const QString &canceller) const;
    QDateTime officeHours(Random &rng, const QDate &day) const
    {
        return QDateTime(day, QTime(8 + rng.below(10), rng.below(60), rng.below(60)));
    }

    Storage &m_storage;
    QDate m_today;
    Random m_rng;
    Catalogue m_catalogue;
    QDate m_reviewDay;                    // the catalogue's price review
    QHash<QString, QStringList> m_linked; // branch: operators linked to it, in order
    QSet<QString> m_cancellers;           // operators holding the cancel right
    QSet<QString> m_everywhere;           // headquarters operators, linked to every branch
};

void Builder::writeReference()
{
    BulkInsert costTypes(m_storage, QStringLiteral("TIPOCUSTO"),
                         {QStringLiteral("CDTIPOCUSTO"), QStringLiteral("NMTIPOCUSTO")});
    costTypes.add({QStringLiteral("01"), u8("Custo médio")});
    costTypes.add({QStringLiteral("02"), u8("Custo de reposição")});
    costTypes.flush();

    BulkInsert general(m_storage, QStringLiteral("PARAMGERAL"),
                       {QStringLiteral("CDPARGERAL"), QStringLiteral("IDUTCARDPADR")});
    general.add({QStringLiteral("0001"), QStringLiteral("N")});
    general.flush();

    BulkInsert categories(m_storage, QStringLiteral("CATEPROD"),
                          {QStringLiteral("CDCATEPROD"), QStringLiteral("NMCATEPROD")});
    for (const Category &c : kCategories)
        categories.add({QLatin1String(c.code), u8(c.name)});
    categories.flush();

    BulkInsert products(m_storage, QStringLiteral("PRODUTO"),
                        {QStringLiteral("CDPRODUTO"), QStringLiteral("NMPRODUTO"), QStringLiteral("CDCATEPROD"),
                         QStringLiteral("CDUNIDADE")});
    BulkInsert costs(m_storage, QStringLiteral("CUSTPROD"),
                     {QStringLiteral("CDPRODUTO"), QStringLiteral("CDTIPOCUSTO"), QStringLiteral("DTINIVIGE"),
                      QStringLiteral("VRCUSTUNIT")});
    costs.after(products);
    const QDate firstCosts = m_reviewDay.addYears(-1);
    for (const Product &p : m_catalogue.products()) {
        products.add({p.code, p.name, p.category, p.unit});
        for (int t = 0; t < kCostTypes; ++t) {
            const QString type = QStringLiteral("0%1").arg(t + 1);
            costs.add({p.code, type, firstCosts, p.cost[t]});
            costs.add({p.code, type, m_reviewDay, p.raised[t]});
        }
    }
    products.flush();
    costs.flush();

    BulkInsert groups(m_storage, QStringLiteral("GRUPOPER"),
                      {QStringLiteral("CDGRUPOPER"), QStringLiteral("NMGRUPOPER")});
    BulkInsert rights(m_storage, QStringLiteral("DIREGRUP"),
                      {QStringLiteral("CDGRUPOPER"), QStringLiteral("CDDIREITO")});
    BulkInsert scheme(m_storage, QStringLiteral("AUTORIZACAO"),
                      {QStringLiteral("CDAUTORIZACAO"), QStringLiteral("CDGRUPOPER")});
    rights.after(groups);
    scheme.after(groups);
    for (const OperatorGroup &g : kOperatorGroups) {
        groups.add({QLatin1String(g.code), u8(g.name)});
        for (const QString &r : g.rights)
            rights.add({QLatin1String(g.code), r});
        if (g.releaseScheme)
            scheme.add({QStringLiteral("LCMR"), QLatin1String(g.code)});
    }
    groups.flush();
    rights.flush();
    scheme.flush();
}

void Builder::writeBranches(const QList<BranchSpec> &branches,
                            const QList<std::pair<const char *, const char *>> &branchGroups)
{
    BulkInsert filial(m_storage, QStringLiteral("FILIAL"), {QStringLiteral("CDFILIAL"), QStringLiteral("NMFILIAL")});
    filial.add({kHeadquarters, u8("Matriz São Paulo")});
    for (const BranchSpec &b : branches)
        filial.add({QLatin1String(b.code), u8(b.name)});
    filial.flush();

    BulkInsert groups(m_storage, QStringLiteral("GRUPFILI"),
                      {QStringLiteral("CDGRUPFILI"), QStringLiteral("NMGRUPFILI")});
    for (const auto &[code, name] : branchGroups)
        groups.add({QLatin1String(code), u8(name)});
    groups.flush();
    BulkInsert members(m_storage, QStringLiteral("FILIGRUP"),
                       {QStringLiteral("CDGRUPFILI"), QStringLiteral("CDFILIAL")});
    for (const BranchSpec &b : branches) {
        for (const QString &g : b.groups)
            members.add({g, QLatin1String(b.code)});
    }
    members.flush();

    BulkInsert params(m_storage, QStringLiteral("PARAMPLANEJA"),
                      {QStringLiteral("CDFILIAL"), QStringLiteral("CDTIPOCUSTO"), QStringLiteral("IDENVMAILCARD"),
                       QStringLiteral("IDRESTRAPROVCARD"), QStringLiteral("IDCONSPROD"), QStringLiteral("CDFILIMATR"),
                       QStringLiteral("NRDIALIMAPROV"), QStringLiteral("NRDIAAVISOAPROV")});
    params.add({kHeadquarters, QStringLiteral("01"), QStringLiteral("N"), QStringLiteral("N"), QStringLiteral("S"),
                kHeadquarters, 25, QVariant()});
    for (const BranchSpec &b : branches) {
        params.add({QLatin1String(b.code), QLatin1String(b.costType), QLatin1String(b.mailToHeadquarters ? "S" : "N"),
                    QLatin1String(b.approveOnlyWithinRestrictions ? "S" : "N"), QStringLiteral("S"), kHeadquarters,
                    b.limitDay, b.reminderDays > 0 ? QVariant(b.reminderDays) : QVariant()});
    }
    params.flush();
}

void Builder::writeOperators(const QList<OperatorSpec> &operators, const QStringList &allBranches,
                             const QString &passwordFile, DemoCompany::Summary &summary)
{
    QByteArray file;
    QStringList passwords;
    for (const OperatorSpec &o : operators) {
        passwords << crypto::randomPassword();
        file += QByteArray(o.code) + ' ' + passwords.last().toLatin1() + '\n';
    }
    // the file first: operators whose passwords nobody could read would be of no use
    writePrivateFile(passwordFile, file);

    BulkInsert rows(m_storage, QStringLiteral("OPERADOR"),
                    {QStringLiteral("CDOPERADOR"), QStringLiteral("NMOPERADOR"), QStringLiteral("DSEMAILOPER"),
                     QStringLiteral("DSHASHSENHA")});
    BulkInsert links(m_storage, QStringLiteral("FILIOPER"), {QStringLiteral("CDFILIAL"), QStringLiteral("CDOPERADOR")});
    BulkInsert membership(m_storage, QStringLiteral("OPERGRUP"),
                          {QStringLiteral("CDGRUPOPER"), QStringLiteral("CDOPERADOR")});
    BulkInsert recipients(m_storage, QStringLiteral("DESTMATRIZ"),
                          {QStringLiteral("CDFILIAL"), QStringLiteral("CDOPERADOR")});
    links.after(rows);
    membership.after(rows);
    recipients.after(rows);
    for (qsizetype i = 0; i < operators.size(); ++i) {
        const OperatorSpec &o = operators[i];
        const QString code = QLatin1String(o.code);
        rows.add({code, u8(o.name), QLatin1String(o.email), crypto::hashPassword(passwords[i].toUtf8())});
        const QStringList branches = o.branches.isEmpty() ? allBranches : o.branches;
        for (const QString &b : branches) {
            links.add({b, code});
            m_linked[b] << code;
        }
        if (o.branches.isEmpty())
            m_everywhere.insert(code);
        bool cancels = false, releases = false;
        QStringList groupNames;
        for (const QString &g : o.groups) {
            membership.add({g, code});
            for (const OperatorGroup &known : kOperatorGroups) {
                if (g == QLatin1String(known.code)) {
                    groupNames << QStringLiteral("%1 %2%3").arg(
                        g, u8(known.name), known.releaseScheme ? QStringLiteral(" (LCMR)") : QString());
                    cancels = cancels || known.rights.contains(QLatin1String(kCancelRight));
                    releases = releases || known.rights.contains(QLatin1String(kReleaseRight));
                }
            }
        }
        if (o.recipient)
            recipients.add({kHeadquarters, code});
        if (cancels)
            m_cancellers.insert(code);

        QStringList duties;
        duties << (o.branches.isEmpty() ? QStringLiteral("every branch")
                                        : QStringLiteral("branch%1 %2")
                                              .arg(branches.size() > 1 ? QStringLiteral("es") : QString(),
                                                   branches.join(QStringLiteral(", "))));
        duties << QStringLiteral("group %1").arg(groupNames.join(QStringLiteral(", ")));
        if (branches != QStringList{kHeadquarters})
            duties << QStringLiteral("approves menus");
        if (cancels)
            duties << QStringLiteral("may withdraw approvals");
        if (releases)
            duties << QStringLiteral("may release menus outside the target (%1)").arg(QLatin1String(kReleaseRight));
        if (o.recipient)
            duties << QStringLiteral("receives the branches' e-mail at %1").arg(QLatin1String(o.email));
        summary.operators.append({code, u8(o.name), duties.join(QStringLiteral("; "))});
    }
    rows.flush();
    links.flush();
    membership.flush();
    recipients.flush();
}

std::vector<Day> Builder::planMonth(Random &rng, Segment segment, Meal meal, int meals, const QDate &month) const
{
    const auto pick = [&](Role role, const std::vector<Item> &taken, const auto &accept) {
        QList<int> candidates;
        for (const int p : m_catalogue.ofRole(role)) {
            const bool dup = std::any_of(taken.begin(), taken.end(), [p](const Item &i) { return i.product == p; });
            if (!dup && accept(m_catalogue.products()[size_t(p)]))
                candidates << p;
        }
        if (candidates.isEmpty())
            throw std::logic_error("demo catalogue: nothing to pick");
        return candidates[rng.below(int(candidates.size()))];
    };
    const auto any = [](const Product &) { return true; };
    const auto fruit = [](const Product &p) { return p.category == QLatin1String("FRUTAS"); };
    const auto in = [&](Role role, const auto &accept, std::vector<Item> &items) {
        const int p = pick(role, items, accept);
        items.push_back({p, m_catalogue.products()[size_t(p)].portion});
    };

    std::vector<Day> days;
    for (QDate d = month; d.month() == month.month(); d = d.addDays(1)) {
        const int weekday = d.dayOfWeek();
        double share = 1.0;
        if (segment == Segment::School && weekday >= 6)
            continue;
        if (segment == Segment::Factory && weekday == 7)
            continue;
        if (segment == Segment::Factory && weekday == 6)
            share = 0.45;
        if (segment == Segment::Hospital && weekday >= 6)
            share = 0.85;
        Day day{d, std::max(1, int(std::lround(meals * share * rng.between(0.92, 1.08)))), {}};
        switch (meal) {
        case Meal::Lunch: {
            in(Role::Rice, any, day.items);
            in(Role::Beans, any, day.items);
            const double w = rng.uniform();
            const char *main = w < 0.40 ? "CARNES" : w < 0.73 ? "AVES" : w < 0.88 ? "PEIXES" : "OVOS";
            in(
                Role::Main, [main](const Product &p) { return p.category == QLatin1String(main); }, day.items);
            in(Role::Side, any, day.items);
            in(Role::Salad, any, day.items);
            in(Role::Salad, any, day.items);
            const bool sweet = rng.chance(0.5);
            in(
                Role::Dessert, [sweet](const Product &p) { return (p.category == QLatin1String("SOBREM")) == sweet; },
                day.items);
            in(Role::Juice, any, day.items);
            break;
        }
        case Meal::Breakfast:
            in(Role::Bread, any, day.items);
            in(Role::Dairy, any, day.items);
            in(Role::HotDrink, any, day.items);
            in(Role::Dessert, fruit, day.items);
            break;
        case Meal::Supper:
            in(Role::Soup, any, day.items);
            in(Role::Bread, any, day.items);
            in(Role::HotDrink, any, day.items);
            in(Role::Dessert, fruit, day.items);
            break;
        case Meal::Snack:
            in(Role::Bread, any, day.items);
            in(Role::Juice, any, day.items);
            in(Role::Dessert, fruit, day.items);
            break;
        }
        days.push_back(std::move(day));
    }
    return days;
}

// Swaps single dishes until the month keeps the restrictions or, with breakFirst, until the first
// is broken and the others are kept, as far as fitting dishes can be found. A dish gives way to
// one of the same role, so the day keeps its structure. The new dish comes with its standard
// portion and its own price, so aimAt has to run after this and not before.
void Builder::applyRestrictions(Random &rng, std::vector<Day> &days, const QList<Restriction> &restrictions,
                                bool breakFirst) const
{
    const auto &products = m_catalogue.products();
    const auto hits = [&](const Restriction &r, int p) {
        return r.product >= 0 ? p == r.product : products[size_t(p)].category == r.category;
    };
    const auto hitIndex = [&](const Restriction &r, const Day &d) {
        for (size_t i = 0; i < d.items.size(); ++i) {
            if (hits(r, d.items[i].product))
                return int(i);
        }
        return -1;
    };
    // Counts days and not items: two matching salads on the same day count once.
    const auto count = [&](const Restriction &r) {
        return int(std::count_if(days.begin(), days.end(), [&](const Day &d) { return hitIndex(r, d) >= 0; }));
    };
    // Looks at all P restrictions and not just the one in hand, so that mending one does not bring
    // in a dish that another forbids.
    const auto forbidden = [&](int p) {
        return std::any_of(restrictions.begin(), restrictions.end(),
                           [&](const Restriction &r) { return r.kind == 'P' && hits(r, p); });
    };
    // puts in the item's place another product of the same role that the test accepts
    const auto replace = [&](Day &d, size_t index, const auto &accept) {
        const Role role = products[size_t(d.items[index].product)].role;
        const QList<int> &pool = m_catalogue.ofRole(role);
        // The pool is searched once around from a random start: with 5 products and start 3 the
        // order is 3, 4, 0, 1, 2. False therefore means that no product of the role fits.
        const int start = rng.below(int(pool.size()));
        for (qsizetype k = 0; k < pool.size(); ++k) {
            const int p = pool[(start + k) % pool.size()];
            const bool dup = std::any_of(d.items.begin(), d.items.end(), [p](const Item &i) { return i.product == p; });
            if (!dup && accept(p)) {
                d.items[index] = {p, products[size_t(p)].portion};
                return true;
            }
        }
        return false;
    };
    // For a category its first product decides the role. BASICO, which holds both rice and beans,
    // counts as rice here.
    const auto roleOf = [&](const Restriction &r) {
        if (r.product >= 0)
            return products[size_t(r.product)].role;
        for (const Product &p : products) {
            if (p.category == r.category)
                return p.role;
        }
        throw std::logic_error("demo restriction on an empty category");
    };
    // a day that has (or lacks) what the restriction counts, picked at random
    const auto someDay = [&](const Restriction &r, bool with) -> Day * {
        std::vector<Day *> candidates;
        for (Day &d : days) {
            if ((hitIndex(r, d) >= 0) == with)
                candidates.push_back(&d);
        }
        // Null when no day fits. addOne and removeOne then report no change, which ends the loop
        // for that restriction.
        return candidates.empty() ? nullptr : candidates[size_t(rng.below(int(candidates.size())))];
    };
    // Puts a matching dish on a day that has none, in place of the first item of its role; a
    // second item of that role is not tried. Forbidden dishes are passed over unless r is itself a
    // P restriction, as that one could otherwise not be broken.
    const auto addOne = [&](const Restriction &r) {
        Day *d = someDay(r, false);
        if (!d)
            return false;
        const Role role = roleOf(r);
        for (size_t i = 0; i < d->items.size(); ++i) {
            if (products[size_t(d->items[i].product)].role == role)
                return replace(*d, i, [&](int p) { return hits(r, p) && (r.kind == 'P' || !forbidden(p)); });
        }
        return false;
    };
    const auto removeOne = [&](const Restriction &r) {
        Day *d = someDay(r, true);
        if (!d)
            return false;
        // A replacement that matched r would leave the count where it was, so it is turned down
        // along with the forbidden dishes.
        return replace(*d, size_t(hitIndex(r, *d)), [&](int p) { return !hits(r, p) && !forbidden(p); });
    };

    for (qsizetype n = 0; n < restrictions.size(); ++n) {
        // Restrictions are settled in list order and an earlier one is not counted again. Where
        // two pull on the same role, the later one has the last word.
        const Restriction &r = restrictions[n];
        const bool broken = breakFirst && n == 0;
        // A round changes one dish at most. The bound allows two rounds for each day of the
        // longest month and also ends a loop whose swaps do not bring the count to its goal.
        for (int guard = 0; guard < 64; ++guard) {
            const int c = count(r);
            bool changed = false;
            // To keep a restriction, P goes down to 0 days, A down to the limit and O up to it. To
            // break it, P goes up to 2 days, A to one above the limit and O to one below. At most
            // 12 with 15 days found takes three removals; broken from 10 days, it ends at 13. The
            // count is tested first, so a restriction already in its goal draws no random number.
            if (r.kind == 'P')
                changed = broken ? (c < 2 && addOne(r)) : (c > 0 && removeOne(r));
            else if (r.kind == 'A')
                changed = broken ? (c <= r.limit && addOne(r)) : (c > r.limit && removeOne(r));
            else
                changed = broken ? (c >= r.limit && removeOne(r)) : (c < r.limit && addOne(r));
            if (!changed)
                break;
        }
    }
}

// Brings the month's planned cost per meal to perMeal by adjusting the weighed portions;
// counted units (a bread roll) stay whole.
void Builder::aimAt(std::vector<Day> &days, int costType, double perMeal) const
{
    const auto &products = m_catalogue.products();
    // Month totals: a dish costs its quantity times the day's meals times the price on that day.
    // Counted units are summed apart, because the factor below cannot touch them.
    double counted = 0, weighed = 0, meals = 0;
    for (const Day &d : days) {
        meals += d.meals;
        for (const Item &i : d.items) {
            const double c = i.quantity * d.meals * unitCost(i.product, costType, d.date);
            (products[size_t(i.product)].unit == QLatin1String("UN") ? counted : weighed) += c;
        }
    }
    // With no weighed dish or no meals there is nothing to scale, and the division below would
    // have no divisor.
    if (weighed <= 0 || meals <= 0)
        return;
    // What the target leaves after the counted units, divided by what the weighed dishes cost now.
    // For 1000 meals at 12.00 with 600 counted and 9500 weighed it is (12000 - 600) / 9500 = 1.2,
    // so a portion of 0.150 becomes 0.180. The limits keep portions between half and double the
    // standard; where they cut the factor, the target is not reached.
    const double factor = std::clamp((perMeal * meals - counted) / weighed, 0.5, 2.0);
    for (Day &d : days) {
        for (Item &i : d.items) {
            // Portions are rounded to four decimals, a tenth of a gram for dishes in KG, so the
            // month's cost ends close to the target and not exactly on it. The floor of 0.001
            // keeps a planned dish from getting no quantity.
            if (products[size_t(i.product)].unit != QLatin1String("UN"))
                i.quantity = std::max(0.001, std::round(i.quantity * factor * 10000.0) / 10000.0);
        }
    }
}

// The planned cost against the standard, in percent: mostly well inside both tolerances, now
// and then well outside (most often above: a dearer month).
double Builder::deviation(Random &rng, double upper, double lower, bool outside) const
{
    // Uses the smaller tolerance for both directions. With 3.0 above and 2.0 below, the result
    // stays within 1.4 percent either way, which leaves room for the rounding of the portions.
    const double inside = 0.7 * std::min(upper, lower);
    if (!outside)
        return rng.between(-inside, inside);
    // Built on the larger tolerance, so that it lies outside whichever sign it gets. With 3.0 and
    // 2.0 it is 4.5 to 15 percent, above the standard in three cases of four.
    const double magnitude = std::max(upper, lower) + rng.between(1.5, 12.0);
    return rng.chance(0.75) ? magnitude : -magnitude;
}

QList<Restriction> Builder::restrictionsOf(const BranchSpec &b, const char *service) const
{
    // Keeps the order of the branch's list, which matters because applyRestrictions breaks the
    // first entry it is given. A service without rules gets an empty list.
    QList<Restriction> out;
    for (const RestrictionSpec &r : b.restrictions) {
        if (qstrcmp(r.service, service) != 0)
            continue;
        Restriction x{r.kind, r.category ? QLatin1String(r.category) : QString(),
                      r.product ? m_catalogue.byName(r.product) : -1, r.limit, u8(r.text)};
        out << x;
    }
    return out;
}

// ordinal numbers the services, so that every state the screens meet is present in the
// recent months whatever the date; the times come from rng.
void Builder::approvalState(Random &rng, Menu &menu, int monthOffset, int ordinal, const QStringList &approvers,
                            const QString &canceller) const
{
    bool branch = false, headquarters = false, headquartersOnly = false, history = false, withdrawn = false;
    if (monthOffset <= -2) {
        branch = rng.chance(0.95);
        headquarters = branch && rng.chance(0.92);
        history = branch && (ordinal - monthOffset) % 9 == 4;
    } else if (monthOffset == -1) {
        branch = ordinal % 7 != 5;
        headquarters = branch && ordinal % 5 < 3;
    } else if (monthOffset == 0) {
        branch = ordinal % 4 < 2;
        headquarters = ordinal % 4 == 0;
        history = ordinal % 8 == 1;
    } else {
        branch = ordinal % 10 == 1 || ordinal % 10 == 6 || ordinal % 10 == 8;
        headquarters = ordinal % 10 == 8;
        headquartersOnly = ordinal % 10 == 3;
        withdrawn = ordinal % 10 == 5;
    }

    const QDate yesterday = m_today.addDays(-1);
    const QDate latest = std::min(menu.limit, yesterday);
    const QString approver = approvers.value(rng.below(int(approvers.size())));
    const auto serverTime = [&](const QDateTime &client) { return client.addSecs(2 + rng.below(40)); };

    if (withdrawn || history) {
        const QDateTime first = officeHours(rng, latest.addDays(-6 - rng.below(5)));
        const QDateTime undone = first.addDays(1 + rng.below(2)).addSecs(rng.below(3600));
        menu.log.push_back({'A', approver, serverTime(first), first, {}, {}});
        menu.log.push_back({'C', canceller, serverTime(undone), {}, {}, {}});
        menu.version += 2;
    }
    if (branch) {
        QDate day = latest.addDays(-rng.below(5));
        if (history && day <= menu.log.back().server.date())
            day = std::min(latest, menu.log.back().server.date().addDays(1));
        menu.branchApproval = officeHours(rng, day);
        menu.approver = approver;
        if (rng.chance(0.5))
            menu.rowNote = u8(kRowNotes[rng.below(int(std::size(kRowNotes)))]);
        if (rng.chance(0.3))
            menu.generalNote = u8(kGeneralNotes[rng.below(int(std::size(kGeneralNotes)))]);
        menu.log.push_back(
            {'A', approver, serverTime(menu.branchApproval), menu.branchApproval, menu.rowNote, menu.generalNote});
        menu.version += 1;
        if (headquarters) {
            const QDateTime hq = officeHours(rng, day.addDays(1 + rng.below(3)));
            if (hq.date() <= yesterday)
                menu.headquartersApproval = hq;
        }
    } else if (headquartersOnly) {
        menu.headquartersApproval = officeHours(rng, yesterday.addDays(-rng.below(4)));
    }
}

void Builder::writeMenus(const std::vector<Menu> &menus, DemoCompany::Summary &summary)
{
    BulkInsert header(m_storage, QStringLiteral("CARDMES"),
                      {QStringLiteral("CDFILIAL"), QStringLiteral("CDSERVFILI"), QStringLiteral("DTMESCARD"),
                       QStringLiteral("DTLIMAPROVFILI"), QStringLiteral("DTAPROCARDFILI"),
                       QStringLiteral("CDOPERAPROCARDFILI"), QStringLiteral("DSOBSAPROCARDFILI"),
                       QStringLiteral("DSGERAPROCARDFILI"), QStringLiteral("DTAPROCARDMATR"),
                       QStringLiteral("NRVERSAO")});
    // The branches' approvals go in after the items: the items are the menus' plan, not changes
    // made after an approval, which the items' change trail would record.
    for (const Menu &m : menus) {
        header.add({m.branch, m.service, m.month, m.limit, QVariant(QMetaType(QMetaType::QDateTime)),
                    QVariant(QMetaType(QMetaType::QString)), orNull(m.rowNote), orNull(m.generalNote),
                    orNull(m.headquartersApproval), m.version});
    }
    header.flush();

    BulkInsert items(m_storage, QStringLiteral("ITEMCARD"),
                     {QStringLiteral("CDFILIAL"), QStringLiteral("CDSERVFILI"), QStringLiteral("DTMESCARD"),
                      QStringLiteral("DTCARDAPIO"), QStringLiteral("CDPRODUTO"), QStringLiteral("QTPERCAPITA"),
                      QStringLiteral("QTREFEICAO")});
    const auto &products = m_catalogue.products();
    for (const Menu &m : menus) {
        for (const Day &d : m.days) {
            for (const Item &i : d.items)
                items.add(
                    {m.branch, m.service, m.month, d.date, products[size_t(i.product)].code, i.quantity, d.meals});
        }
    }
    items.flush();

    const Dialect &d = m_storage.dialect();
    m_storage.exec(
        QStringLiteral("CREATE TEMP TABLE APROVCARGA (CDFILIAL varchar(4), CDSERVFILI varchar(5), DTMESCARD %1,"
                       " DTAPROCARDFILI %2, CDOPERAPROCARDFILI varchar(12))")
            .arg(d.date(), d.timestamp()));
    BulkInsert approvals(m_storage, QStringLiteral("APROVCARGA"),
                         {QStringLiteral("CDFILIAL"), QStringLiteral("CDSERVFILI"), QStringLiteral("DTMESCARD"),
                          QStringLiteral("DTAPROCARDFILI"), QStringLiteral("CDOPERAPROCARDFILI")});
    for (const Menu &m : menus) {
        if (m.branchApproval.isValid())
            approvals.add({m.branch, m.service, m.month, m.branchApproval, m.approver});
    }
    approvals.flush();
    m_storage.exec(
        QStringLiteral("UPDATE CARDMES SET DTAPROCARDFILI = a.DTAPROCARDFILI, CDOPERAPROCARDFILI = a.CDOPERAPROCARDFILI"
                       " FROM APROVCARGA a WHERE CARDMES.CDFILIAL = a.CDFILIAL AND CARDMES.CDSERVFILI = a.CDSERVFILI"
                       " AND CARDMES.DTMESCARD = a.DTMESCARD"));
    m_storage.exec(QStringLiteral("DROP TABLE APROVCARGA"));

    BulkInsert log(m_storage, QStringLiteral("LOGAPROVCARD"),
                   {QStringLiteral("CDFILIAL"), QStringLiteral("CDSERVFILI"), QStringLiteral("DTMESCARD"),
                    QStringLiteral("IDACAO"), QStringLiteral("CDOPERADOR"), QStringLiteral("DTSERVIDOR"),
                    QStringLiteral("DTCLIENTE"), QStringLiteral("DSOBSAPROCARDFILI"),
                    QStringLiteral("DSGERAPROCARDFILI")});
    for (const Menu &m : menus) {
        for (const LogEntry &e : m.log) {
            log.add({m.branch, m.service, m.month, QString(QLatin1Char(e.action)), e.operatorCode, e.server,
                     orNull(e.client), orNull(e.rowNote), orNull(e.generalNote)});
        }
    }
    log.flush();
    summary.menus = int(menus.size());
    summary.items = items.rows();
}

// The services have to go out before the menus that refer to them. branches is the number of codes
// including headquarters, so the demo reports 13 branches, and its 43 services include the
// inactive one.
void Builder::finish(ServiceTables &tables, const std::vector<Menu> &menus, qsizetype branches,
                     DemoCompany::Summary &summary)
{
    tables.flush();
    writeMenus(menus, summary);
    summary.branches = int(branches);
    summary.services = int(tables.services.rows());
    summary.products = int(m_catalogue.products().size());
}

DemoCompany::Summary Builder::demo(const QString &passwordFile)
{
    DemoCompany::Summary summary;
    summary.passwordFile = passwordFile;
    const QList<BranchSpec> branches = demoBranches();
    QStringList all{kHeadquarters};
    for (const BranchSpec &b : branches)
        all << QLatin1String(b.code);

    Transaction tx(m_storage);
    writeReference();
    writeBranches(branches, kBranchGroups);
    writeOperators(demoOperators(), all, passwordFile, summary);

    ServiceTables tables(m_storage);

    const QDate thisMonth(m_today.year(), m_today.month(), 1);
    const QDate lastDay = thisMonth.addMonths(1).addDays(-1);
    std::vector<Menu> menus;
    int serviceIndex = 0;
    for (const BranchSpec &b : branches) {
        const QString branch = QLatin1String(b.code);
        const int costType = QByteArray(b.costType).toInt() - 1;
        QStringList approvers; // the unit's own operators approve; headquarters only when nobody else
        for (const QString &o : m_linked.value(branch)) {
            if (!m_everywhere.contains(o))
                approvers << o;
        }
        if (approvers.isEmpty())
            approvers << QStringLiteral("MATRIZ");
        QString canceller = QStringLiteral("MATRIZ");
        for (const QString &o : m_linked.value(branch)) {
            if (m_cancellers.contains(o) && o != QLatin1String("MATRIZ")) {
                canceller = o;
                break;
            }
        }

        for (const ServiceSpec &s : b.services) {
            const QString service = QLatin1String(s.code);
            Random rng(seedOf(branch + service));
            tables.services.add(
                {branch, service, u8(s.name), QLatin1String(s.active ? "S" : "N"), QStringLiteral("S")});
            double standard = 0;
            switch (s.meal) {
            case Meal::Lunch:
                standard = b.segment == Segment::Hospital ? rng.between(12.5, 14.0)
                    : b.segment == Segment::Factory       ? rng.between(11.0, 13.0)
                                                          : rng.between(10.0, 11.5);
                break;
            case Meal::Breakfast: standard = rng.between(3.2, 5.0); break;
            case Meal::Supper: standard = rng.between(4.5, 6.5); break;
            case Meal::Snack: standard = rng.between(3.0, 4.0); break;
            }
            standard = cents(standard);
            const double upper = 2.0 + 0.5 * rng.below(7);
            const double lower = 2.0 + 0.5 * rng.below(7);
            const bool releaseScheme = s.meal == Meal::Lunch && b.segment != Segment::School;
            tables.targets.add({branch, service, standard, upper, lower, QLatin1String(releaseScheme ? "S" : "N")});

            const QList<Restriction> rules = restrictionsOf(b, s.code);
            for (const Restriction &r : rules) {
                tables.restrictions.add({branch, service, QString(QLatin1Char(r.kind)),
                                         r.category.isEmpty() ? QVariant() : r.category,
                                         r.product < 0 ? QVariant() : m_catalogue.products()[size_t(r.product)].code,
                                         r.kind == 'P' ? QVariant() : QVariant(r.limit), r.text});
            }
            if (!s.active)
                continue;

            for (int offset = -10; offset <= 1; ++offset) {
                const QDate month = thisMonth.addMonths(offset);
                Random monthRng(seedOf(branch + service + month.toString(Qt::ISODate)));
                Menu m;
                m.branch = branch;
                m.service = service;
                m.month = month;
                const QDate rule(month.addMonths(-1).year(), month.addMonths(-1).month(), b.limitDay);
                m.limit = rule;
                if ((offset == 0 && b.extendedThisMonth) || (offset == 1 && rule < m_today))
                    m.limit = lastDay;
                m.days = planMonth(monthRng, b.segment, s.meal, s.meals, month);
                // every branch that approves only within its restrictions has, next month, one
                // service that breaks them and others that keep them
                bool breaks = monthRng.chance(0.2);
                if (offset == 1 && b.approveOnlyWithinRestrictions)
                    breaks = s.code == b.restrictions.value(0).service;
                applyRestrictions(monthRng, m.days, rules, breaks);
                const bool outside = (offset == 1 && serviceIndex % 6 == 2) || (offset != 1 && monthRng.chance(0.15));
                aimAt(m.days, costType, standard * (1.0 + deviation(monthRng, upper, lower, outside) / 100.0));
                approvalState(monthRng, m, offset, serviceIndex, approvers, canceller);
                menus.push_back(std::move(m));
            }
            ++serviceIndex;
        }
    }
    finish(tables, menus, all.size(), summary);
    // headquarters raised a quantity of one menu after the branch approved it
    tx.setOperator(QStringLiteral("MATRIZ"));
    changeAfterApproval(thisMonth.addMonths(1));
    tx.commit();
    return summary;
}

DemoCompany::Summary Builder::scale(const QString &passwordFile, int branchCount)
{
    DemoCompany::Summary summary;
    summary.passwordFile = passwordFile;
    const QList<ServiceSpec> kinds = {
        serving(kBreakfast, 600),
        serving(kLunch, 1400),
        serving(kDinner, 700),
        serving(kSupper, 250),
        serving(kSnack, 400),
        {"ALMO2", "Almoço do segundo turno", Meal::Lunch, 900},
        {"JANT2", "Jantar do segundo turno", Meal::Lunch, 500},
        {"CAFE2", "Café da manhã do segundo turno", Meal::Breakfast, 350},
        {"DIETA", "Almoço dietético", Meal::Lunch, 120},
        {"DIRET", "Almoço da diretoria", Meal::Lunch, 40},
    };
    QList<BranchSpec> branches;
    std::vector<QByteArray> names;
    names.reserve(size_t(branchCount));
    QStringList all{kHeadquarters};
    for (int i = 0; i < branchCount; ++i) {
        const QString code = QStringLiteral("%1").arg(i + 2, 4, 10, QLatin1Char('0'));
        all << code;
        names.push_back(code.toLatin1() + '\0' + QStringLiteral("Unidade %1").arg(code).toUtf8());
    }
    for (int i = 0; i < branchCount; ++i) {
        const char *code = names[size_t(i)].constData();
        const char *name = code + 5;
        branches.append({code,
                         name,
                         Segment(i % 3),
                         {i % 2 ? "PARES" : "IMPARES"},
                         kinds,
                         "01",
                         false,
                         false,
                         25,
                         true,
                         {{"ALMOC", 'A', "CARNES", nullptr, 12, "Carne vermelha no máximo 12 dias no mês"}}});
    }

    Transaction tx(m_storage);
    writeReference();
    writeBranches(branches, {{"IMPARES", "Unidades ímpares"}, {"PARES", "Unidades pares"}});
    const QList<OperatorSpec> operators = {
        {"MATRIZ", "Helena Vasconcelos", "helena.vasconcelos@demo.invalid", {"01"}, {}, true},
        {"BENCH", "Operador de medição", "medicao@demo.invalid", {"10", "30"}, {}, false},
    };
    writeOperators(operators, all, passwordFile, summary);

    ServiceTables tables(m_storage);
    const QDate month(m_today.year(), m_today.month(), 1);
    const QDate lastDay = month.addMonths(1).addDays(-1);
    std::vector<Menu> menus;
    menus.reserve(size_t(branchCount) * size_t(kinds.size()));
    for (const BranchSpec &b : branches) {
        const QString branch = QLatin1String(b.code);
        for (const ServiceSpec &s : b.services) {
            const QString service = QLatin1String(s.code);
            Random rng(seedOf(branch + service));
            const double standard = cents(s.meal == Meal::Lunch ? rng.between(10.0, 14.0) : rng.between(3.0, 5.0));
            const double upper = 2.0 + 0.5 * rng.below(7), lower = 2.0 + 0.5 * rng.below(7);
            tables.services.add({branch, service, u8(s.name), QStringLiteral("S"), QStringLiteral("S")});
            tables.targets.add({branch, service, standard, upper, lower, QStringLiteral("N")});
            const QList<Restriction> rules = restrictionsOf(b, s.code);
            for (const Restriction &r : rules)
                tables.restrictions.add(
                    {branch, service, QString(QLatin1Char(r.kind)), r.category, QVariant(), r.limit, r.text});
            Menu m;
            m.branch = branch;
            m.service = service;
            m.month = month;
            m.limit = lastDay;
            m.days = planMonth(rng, b.segment, s.meal, s.meals, month);
            applyRestrictions(rng, m.days, rules, rng.chance(0.2));
            aimAt(m.days, 0, standard * (1.0 + deviation(rng, upper, lower, rng.chance(0.15)) / 100.0));
            menus.push_back(std::move(m));
        }
    }
    finish(tables, menus, all.size(), summary);
    tx.commit();
    return summary;
}

void Builder::changeAfterApproval(QDate month)
{
    QSqlQuery q = m_storage.exec(QStringLiteral("SELECT CDFILIAL, CDSERVFILI FROM CARDMES WHERE DTMESCARD = ?"
                                                " AND DTAPROCARDFILI IS NOT NULL AND DTAPROCARDMATR IS NULL"
                                                " ORDER BY CDFILIAL, CDSERVFILI LIMIT 1"),
                                 {month});
    if (!q.next())
        return;
    const QVariantList menu{q.value(0), q.value(1), month};
    q.finish();
    m_storage.exec(QStringLiteral("UPDATE ITEMCARD SET QTPERCAPITA = QTPERCAPITA * 1.5"
                                  " WHERE CDFILIAL = ? AND CDSERVFILI = ? AND DTMESCARD = ? AND DTCARDAPIO ="
                                  " (SELECT MIN(i.DTCARDAPIO) FROM ITEMCARD i WHERE i.CDFILIAL = ITEMCARD.CDFILIAL"
                                  "  AND i.CDSERVFILI = ITEMCARD.CDSERVFILI AND i.DTMESCARD = ITEMCARD.DTMESCARD)"),
                   menu);
}

bool operatorExists(Storage &storage, const QString &code)
{
    return storage.exec(QStringLiteral("SELECT 1 FROM OPERADOR WHERE CDOPERADOR = ?"), {code}).next();
}

// Nothing is added on top of another company's branches.
bool checkEmpty(Storage &storage, const QString &marker, const QString &passwordFile, DemoCompany::Summary &summary)
{
    // The marker is looked for first, since a finished installation has branches and would
    // otherwise be refused. MATRIZ exists in both companies, BENCH in the large one alone. Asking
    // for the demo in a database with the large company therefore reports it as present, while
    // asking for the large one on top of the demo throws.
    summary.passwordFile = passwordFile;
    if (operatorExists(storage, marker)) {
        summary.alreadyPresent = true;
        return false;
    }
    QSqlQuery q = storage.exec(QStringLiteral("SELECT COUNT(*) FROM FILIAL"));
    if (q.next() && q.value(0).toLongLong() > 0)
        throw std::invalid_argument("the database holds branches already: the demo company goes into a new database");
    return true;
}

} // namespace

// Can be repeated: once MATRIZ exists, nothing is written and the summary has just alreadyPresent
// and the password file set.
DemoCompany::Summary DemoCompany::installDemo(Storage &storage, const QString &passwordFile, const QDate &today)
{
    Summary summary;
    if (!checkEmpty(storage, QStringLiteral("MATRIZ"), passwordFile, summary))
        return summary;
    return Builder(storage, today).demo(passwordFile);
}

DemoCompany::Summary DemoCompany::installScale(Storage &storage, const QString &passwordFile, int branchCount,
                                               const QDate &today)
{
    // Refused before the database is read. The upper bound also has to keep the branch codes at
    // four digits, because scale finds the names by a fixed offset.
    if (branchCount < 1 || branchCount > maxScaleBranches)
        throw std::invalid_argument(QStringLiteral("--scale: 1 to %1 branches").arg(maxScaleBranches).toStdString());
    Summary summary;
    if (!checkEmpty(storage, QStringLiteral("BENCH"), passwordFile, summary))
        return summary;
    return Builder(storage, today).scale(passwordFile, branchCount);
}

QStringList DemoCompany::describe(const Summary &summary)
{
    // Nothing was counted in this case, so the figures are left out.
    if (summary.alreadyPresent)
        return {QStringLiteral("demo data already present; passwords in %1").arg(summary.passwordFile)};
    QStringList lines;
    lines << QStringLiteral("company: %1 branches, %2 services, %3 products, %4 monthly menus with %5 planned items")
                 .arg(summary.branches)
                 .arg(summary.services)
                 .arg(summary.products)
                 .arg(summary.menus)
                 .arg(summary.items);
    lines << QStringLiteral("operators (passwords in %1, readable by its owner only):").arg(summary.passwordFile);
    // A negative width pads on the right, which lines up the columns; a longer text is not cut.
    for (const Operator &o : summary.operators)
        lines << QStringLiteral("  %1 %2 %3").arg(o.code, -10).arg(o.name, -20).arg(o.duties);
    return lines;
}

} // namespace server
