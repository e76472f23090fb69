/*
 * Turns the words of a command line into a CallOptions and builds the usage and method listings.
 * Options are read first, up to the first word that is not one, and the remaining words are taken
 * by position as module, method and arguments. Requirements that span several options are checked
 * only after that, and requests for help, the version or the method list return before them. A
 * refusal returns false with a Portuguese message in error. Nothing here prints or connects; the
 * texts go back to the caller.
 */
#include "call_options.h"

#include "protocol/declared_methods.h"

namespace call {

namespace {

// Both limits are inclusive and out is written only on success. Text such as 12x, an empty text or
// a number too large for int fails in toInt; 70000 as a port parses but fails the range.
bool toNumber(const QString &text, int min, int max, int &out)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < min || n > max)
        return false;
    out = n;
    return true;
}

} // namespace

// The first word is already read as an option, so the program name must not be in the list.
// Options not given leave o as it was, so defaults must be set before the call; when one is
// repeated the last wins. After a refusal o may be partly filled.
bool parseOptions(const QStringList &words, CallOptions &o, QString &error)
{
    qsizetype i = 0;
    for (; i < words.size(); ++i) {
        QString word = words[i];
        // Ends the options and is itself skipped, so the word after it is the module even if it
        // starts with a dash.
        if (word == u"--") {
            ++i;
            break;
        }
        // The first plain word ends option reading for good. Later words such as -5 or --json
        // therefore reach the method as arguments, and a lone dash counts as a plain word.
        if (!word.startsWith(u'-') || word == u"-")
            break;

        QString value;
        bool hasValue = false;
        // Only long options are split, and at the first equals sign: --host=a=b gives the value
        // a=b. With --host= the value is empty but counts as given, so the next word is not
        // consumed.
        if (const qsizetype eq = word.indexOf(u'='); word.startsWith(u"--") && eq > 0) {
            value = word.mid(eq + 1);
            word = word.left(eq);
            hasValue = true;
        }
        // Moves i onto the value, so the loop's own step then passes it. The next word is taken
        // whatever it looks like, even with a leading dash.
        const auto takeValue = [&](QString &out) {
            if (!hasValue) {
                if (i + 1 >= words.size()) {
                    error = QStringLiteral("a opção %1 precisa de um valor.").arg(word);
                    return false;
                }
                value = words[++i];
            }
            out = value;
            return true;
        };
        // Refuses --tls=no instead of switching the option on.
        const auto flag = [&](bool &out) {
            if (hasValue) {
                error = QStringLiteral("a opção %1 não aceita valor.").arg(word);
                return false;
            }
            out = true;
            return true;
        };

        QString text;
        if (word == u"--help" || word == u"-h") {
            if (!flag(o.help))
                return false;
        } else if (word == u"--version") {
            if (!flag(o.version))
                return false;
        } else if (word == u"--methods") {
            if (!flag(o.listMethods))
                return false;
        } else if (word == u"--host") {
            if (!takeValue(o.host))
                return false;
            if (o.host.trimmed().isEmpty()) {
                error = QStringLiteral("--host não pode ser vazio.");
                return false;
            }
        } else if (word == u"--port") {
            if (!takeValue(text))
                return false;
            if (!toNumber(text, 1, 65535, o.port)) {
                error = QStringLiteral("porta inválida: %1.").arg(text);
                return false;
            }
        } else if (word == u"--tls") {
            if (!flag(o.tls))
                return false;
        } else if (word == u"--ca") {
            if (!takeValue(o.caFile))
                return false;
        } else if (word == u"--operator") {
            if (!takeValue(o.operador))
                return false;
        } else if (word == u"--password-stdin") {
            if (!flag(o.passwordStdin))
                return false;
        } else if (word == u"--password") {
            // Has its own branch so that the user learns what to do instead of seeing an unknown
            // option. The word was already cut at the equals sign, and the message does not repeat
            // what followed it.
            error = QStringLiteral("a senha não é aceita na linha de comando; use a variável "
                                   "PLANNING_PASSWORD ou --password-stdin.");
            return false;
        } else if (word == u"--json") {
            if (!flag(o.json))
                return false;
        } else if (word == u"--timeout") {
            if (!takeValue(text))
                return false;
            if (!toNumber(text, 1, 24 * 3600, o.timeoutSeconds)) {
                error = QStringLiteral("tempo limite inválido: %1 (segundos).").arg(text);
                return false;
            }
        } else {
            error = QStringLiteral("opção desconhecida: %1.").arg(word);
            return false;
        }
    }
    // Lets --help stand alone without an operator. An unknown option before or after it has still
    // been refused by the loop.
    if (o.help || o.version)
        return true;

    // Read before the listMethods test because the module is also the optional filter of
    // --methods.
    if (i < words.size())
        o.module = words[i++];
    if (o.listMethods)
        return true;
    if (i < words.size())
        o.method = words[i++];
    // With the words --operator OP M F 12 -5, the module is M, the method F and the arguments 12
    // and -5, kept as raw text. With nothing left, the list is empty.
    o.args = words.mid(i);

    if (o.operador.trimmed().isEmpty()) {
        error = QStringLiteral("informe o operador com --operator.");
        return false;
    }
    if (o.module.isEmpty() || o.method.isEmpty()) {
        error = QStringLiteral("informe o módulo e o método a chamar.");
        return false;
    }
    // Checked after the loop so that --ca and --tls may come in either order.
    if (!o.caFile.isEmpty() && !o.tls) {
        error = QStringLiteral("--ca só vale com --tls.");
        return false;
    }
    return true;
}

// The defaults for host, port and timeout are written out as text here, so a change to the real
// ones must be repeated by hand, as must a new option in parseOptions.
QString usageText()
{
    return QStringLiteral("Uso: planning-call [--host H] [--port P] [--tls] [--ca ARQUIVO] --operator OP\n"
                          "                   [--password-stdin] [--json] [--timeout S] MÓDULO MÉTODO [ARG ...]\n"
                          "\n"
                          "Entra no servidor de aplicação como OP, chama MÉTODO de MÓDULO e mostra o resultado.\n"
                          "Cada ARG é um valor JSON: \"texto\", 12, 1.5, true, null, [ ... ], ou um pacote\n"
                          "{\"fields\": [\"NOME\" | {\"name\", \"type\", \"size\"}, ...], \"rows\": [[...], ...]}.\n"
                          "Datas vão como texto ISO (\"2024-05-01\").\n"
                          "\n"
                          "A senha vem da variável PLANNING_PASSWORD ou, com --password-stdin, da primeira linha\n"
                          "da entrada padrão; nunca da linha de comando.\n"
                          "\n"
                          "  --host H        servidor (padrão 127.0.0.1)\n"
                          "  --port P        porta (padrão 7600)\n"
                          "  --tls           conexão segura; --ca ARQUIVO acrescenta certificados de AC (PEM)\n"
                          "  --json          resultado em JSON em vez de tabelas\n"
                          "  --timeout S     espera máxima pela resposta, em segundos (padrão 120)\n"
                          "  --methods [MÓDULO]  lista os métodos declarados (de MÓDULO) e seus argumentos, sem\n"
                          "                  entrar no servidor\n"
                          "  --version       mostra a versão deste programa\n"
                          "\n"
                          "Saída: 0 sucesso, 1 chamada recusada ou falha de conexão, 2 uso incorreto.\n");
}

// An empty module lists everything. Otherwise the name must match exactly, including case, and an
// unknown one gives an empty text, not an error.
QString methodsText(const QString &module)
{
    QString out;
    for (const protocol::MethodInfo &m : protocol::declaredMethods()) {
        if (!module.isEmpty() && m.module != module)
            continue;
        QStringList args;
        for (const protocol::ArgRule &rule : m.rules)
            args << rule.expected();
        // Passing the three texts in one arg call fills the places in a single pass, so a percent
        // sign inside one of them is not taken for a place marker. A method without rules ends in
        // empty parentheses.
        out += QStringLiteral("%1 %2(%3)\n").arg(m.module, m.method, args.join(QStringLiteral(", ")));
    }
    return out;
}

} // namespace call
