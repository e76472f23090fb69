// The scaling benchmark's reading call served the way a small Node service would serve it:
// fastify over HTTP/1.1 with keep-alive, better-sqlite3 on the same database file, JSON out.
// Each request runs the statements planning-server runs for getDados of one branch: the
// session look-up, the branch check and the approval rows.
//
//   node peer.js DATABASE PORTFILE
// listens on 127.0.0.1 on a free port and writes that port to PORTFILE.
'use strict';

const crypto = require('node:crypto');
const fs = require('node:fs');
const Database = require('better-sqlite3');
const Fastify = require('fastify');

const [databasePath, portFile] = process.argv.slice(2);
if (!databasePath || !portFile) {
  process.stderr.write('usage: node peer.js DATABASE PORTFILE\n');
  process.exit(2);
}

const db = new Database(databasePath, { fileMustExist: true });
db.pragma('busy_timeout = 5000');

const now = "CAST(strftime('%s','now') AS INTEGER)";
const session = db.prepare(
  `SELECT cdoperador AS operator, ${now} - last_used_at AS idle FROM server_session` +
  ` WHERE token_hash = ? AND expires_at > ${now}`);

const branchChecks = new Map(); // one statement per list length
function branchCheck(count) {
  let st = branchChecks.get(count);
  if (!st) {
    st = db.prepare('SELECT CDFILIAL FROM FILIOPERVIGENTE WHERE CDOPERADOR = ? AND CDFILIAL IN (' +
      new Array(count).fill('?').join(', ') + ')').pluck();
    branchChecks.set(count, st);
  }
  return st;
}

const fields = ['IDMARCADO', 'CDFILIAL', 'CDSERVFILI', 'NMSERVICO', 'DTLIMAPROVFILI', 'DTAPROCARDFILI',
  'CDOPERAPROCARDFILI', 'NMOPERADOR', 'DSOBSAPROCARDFILI', 'DTMESCARDAPROV', 'DTAPROCARDMATR',
  'DSGERAPROCARDFILI', 'VRPEMAXDIFPLAPA', 'VRPEMINDIFPLAPA', 'IDCONSPROD', 'IDRESTRAPROVCARD', 'IDALTAPOSAPROV'];

const rowsByCount = new Map();
function approvalRows(count) {
  let st = rowsByCount.get(count);
  if (!st) {
    st = db.prepare(
      "SELECT 'N', c.CDFILIAL, c.CDSERVFILI, s.NMSERVICO, c.DTLIMAPROVFILI, c.DTAPROCARDFILI," +
      ' c.CDOPERAPROCARDFILI, o.NMOPERADOR, c.DSOBSAPROCARDFILI, c.DTMESCARD, c.DTAPROCARDMATR,' +
      ' c.DSGERAPROCARDFILI, m.VRPEMAXDIFPLAPA, m.VRPEMINDIFPLAPA,' +
      " COALESCE(p.IDCONSPROD, 'XXX'), COALESCE(p.IDRESTRAPROVCARD, 'N')," +
      ' CASE WHEN (c.DTAPROCARDFILI IS NOT NULL AND EXISTS (SELECT 1 FROM HISTITEMCARD h' +
      ' WHERE h.CDFILIAL = c.CDFILIAL AND h.CDSERVFILI = c.CDSERVFILI AND h.DTMESCARD = c.DTMESCARD' +
      ' AND h.NRHISTITEMCARD > COALESCE((SELECT la.NRULTHISTITEM FROM LOGAPROVCARD la' +
      '  WHERE la.CDFILIAL = c.CDFILIAL AND la.CDSERVFILI = c.CDSERVFILI AND la.DTMESCARD = c.DTMESCARD' +
      "  AND la.IDACAO = 'A' ORDER BY la.NRLOGAPROVCARD DESC LIMIT 1), 0))) THEN 'S' ELSE 'N' END" +
      ' FROM CARDMES c' +
      ' JOIN SERVICO s ON s.CDFILIAL = c.CDFILIAL AND s.CDSERVFILI = c.CDSERVFILI' +
      ' LEFT JOIN OPERADOR o ON o.CDOPERADOR = c.CDOPERAPROCARDFILI' +
      ' LEFT JOIN METACUSTO m ON m.CDFILIAL = c.CDFILIAL AND m.CDSERVFILI = c.CDSERVFILI' +
      ' LEFT JOIN PARAMPLANEJA p ON p.CDFILIAL = c.CDFILIAL' +
      " WHERE c.DTMESCARD = ? AND s.IDSERVATIV = 'S' AND s.IDCARDDESCENTR = 'S'" +
      ' AND EXISTS (SELECT 1 FROM FILIOPERVIGENTE f WHERE f.CDFILIAL = c.CDFILIAL AND f.CDOPERADOR = ?)' +
      ' AND c.CDFILIAL IN (' + new Array(count).fill('?').join(', ') + ')' +
      ' ORDER BY c.CDFILIAL, c.CDSERVFILI').raw();
    rowsByCount.set(count, st);
  }
  return st;
}

const app = Fastify({ logger: false });

app.post('/getDados', async (request, reply) => {
  const { session: token, branches, month } = request.body || {};
  if (typeof token !== 'string' || typeof branches !== 'string' || typeof month !== 'string') {
    reply.code(400);
    return { error: 'session, branches and month are texts' };
  }
  const digest = crypto.createHash('sha256').update(token).digest('hex');
  const s = session.get(digest);
  if (!s) {
    reply.code(401);
    return { error: 'no session' };
  }
  const codes = [...new Set(branches.split('_').filter((c) => c.length > 0))];
  if (codes.length === 0) {
    reply.code(400);
    return { error: 'no branch' };
  }
  const linked = new Set(branchCheck(codes.length).all(s.operator, ...codes));
  const refused = codes.find((c) => !linked.has(c));
  if (refused) {
    reply.code(403);
    return { error: `branch ${refused} is not linked to ${s.operator}` };
  }
  return { fields, rows: approvalRows(codes.length).all(month, s.operator, ...codes) };
});

app.listen({ host: '127.0.0.1', port: 0 }).then(() => {
  fs.writeFileSync(portFile, String(app.server.address().port));
}, (e) => {
  process.stderr.write(`cannot listen: ${e.message}\n`);
  process.exit(1);
});
