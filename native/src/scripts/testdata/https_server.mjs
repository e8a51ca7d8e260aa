// Script origin for the download tests: an HTTPS listener with the routes the
// tests need and a plain HTTP listener, both on loopback ports chosen by the
// system. Prints {"https":<port>,"http":<port>} as its first line.
//
//   node https_server.mjs <cert.pem> <key.pem>

import { readFileSync } from 'node:fs';
import http from 'node:http';
import https from 'node:https';

const [certPath, keyPath] = process.argv.slice(2);
let requests = 0;
let connects = 0;
const ports = { https: 0, http: 0 };

function send(res, status, body, headers = {}) {
  res.writeHead(status, { 'Content-Type': 'text/plain', ...headers });
  res.end(body);
}

function route(req, res) {
  const seen = requests++;
  const url = new URL(req.url, 'http://placeholder');
  const path = url.pathname;

  if (path === '/requests') return send(res, 200, String(seen));
  if (path === '/connects') return send(res, 200, String(connects));
  if (path === '/script.sh') return send(res, 200, 'echo hello\n');
  if (path === '/plain.sh') return send(res, 200, 'echo plain\n');
  if (path === '/env.sh') return send(res, 200, 'echo "$GREETING"\n');
  if (path === '/headers') {
    return send(res, 200, JSON.stringify({ ua: req.headers['user-agent'], accept: req.headers['accept'] }));
  }
  const redirect = path.match(/^\/redirect\/(\d+)$/);
  if (redirect) {
    const left = Number(redirect[1]);
    if (left === 0) return send(res, 200, 'arrived\n');
    // Alternate relative and absolute targets.
    const next = left % 2 ? `https://127.0.0.1:${ports.https}/redirect/${left - 1}` : `/redirect/${left - 1}`;
    return send(res, 302, 'moved\n', { Location: next });
  }
  if (path === '/to-loopback-http') {
    return send(res, 302, '', { Location: `http://127.0.0.1:${ports.http}/plain.sh` });
  }
  if (path === '/to-remote-http') return send(res, 301, '', { Location: 'http://tembrix-test.invalid/plain.sh' });
  // A redirect whose body never ends: the answer is in the headers.
  if (path === '/redirect-stalled-body') {
    res.writeHead(302, { Location: '/redirect/0' });
    res.write('moving');
    return;
  }
  if (path === '/stall-headers') return; // never answers
  if (path === '/stall-body') {
    res.writeHead(200, { 'Content-Type': 'text/plain' });
    res.write('echo partial\n');
    return; // never ends
  }
  // Bodies that end with the connection, without a length: one closed
  // cleanly, one cut off (no TLS close_notify), as an attacker on the path
  // could cut it.
  if (path === '/until-close' || path === '/cut-until-close') {
    const socket = res.socket;
    const answer = 'HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\necho part\n';
    if (path === '/until-close') socket.end(answer);
    else socket.write(answer, () => socket.destroy());
    return;
  }
  if (path === '/latin1') {
    return send(res, 200, Buffer.from([0x63, 0x61, 0x66, 0xe9, 0x20, 0xfc]), {
      'Content-Type': 'text/plain; charset=ISO-8859-1',
    });
  }
  if (path === '/bad-utf8') {
    return send(res, 200, Buffer.from([0x6f, 0x6b, 0xff, 0xfe, 0x65, 0x6e, 0x64]), {
      'Content-Type': 'application/octet-stream',
    });
  }
  return send(res, 404, 'not found\n');
}

const secure = https.createServer({ cert: readFileSync(certPath), key: readFileSync(keyPath) }, route);
const plain = http.createServer(route);
// As a refusing proxy: count the tunnel request and turn it down.
plain.on('connect', (req, socket) => {
  connects++;
  socket.end('HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n');
});

function listen(server) {
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
}

ports.https = await listen(secure);
ports.http = await listen(plain);
process.stdout.write(JSON.stringify(ports) + '\n');
