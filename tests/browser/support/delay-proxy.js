// A TCP proxy on loopback that holds every chunk for a while in each
// direction, as a far or slow link does (an SSH forward across the world, a
// reverse proxy on a busy machine). Order is kept: a chunk never overtakes
// the one before it, jitter or not.
//
//   const proxy = await startDelayProxy({ delayMs: 50, jitterMs: 20 });
//   proxy.port           the port to connect to (known before the target)
//   proxy.target(port)   where connections go (127.0.0.1:port)
//   await proxy.close()
'use strict';

const net = require('node:net');

// Forwards one direction, chunk by chunk, each released no earlier than
// delay (+ up to jitter) after it arrived and never before the previous one:
// one queue and one timer per direction, so that timers firing in another
// order can never reorder the chunks.
function pipeDelayed(from, to, delayMs, jitterMs, random) {
  const queue = [];  // { due, chunk }
  let timer = null;
  let ended = false;
  const pump = () => {
    timer = null;
    while (queue.length && queue[0].due <= Date.now()) {
      const { chunk } = queue.shift();
      if (!to.destroyed) to.write(chunk);
    }
    if (queue.length) timer = setTimeout(pump, Math.max(1, queue[0].due - Date.now()));
    else if (ended) to.end();
  };
  from.on('data', (chunk) => {
    const last = queue.length ? queue[queue.length - 1].due : 0;
    const due = Math.max(Date.now() + delayMs + (jitterMs ? random() * jitterMs : 0), last);
    queue.push({ due, chunk });
    if (!timer) timer = setTimeout(pump, Math.max(0, due - Date.now()));
  });
  from.on('end', () => {
    ended = true;
    if (!timer && !queue.length) to.end();
  });
}

// A small seeded generator, so that a run's jitter can be repeated.
function seeded(seed) {
  let x = seed >>> 0 || 1;
  return () => {
    x ^= x << 13; x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5; x >>>= 0;
    return x / 4294967296;
  };
}

async function startDelayProxy({ delayMs = 0, jitterMs = 0, seed = 1 } = {}) {
  let targetPort = 0;
  const sockets = new Set();
  const random = seeded(seed);
  const server = net.createServer((client) => {
    const upstream = net.connect({ host: '127.0.0.1', port: targetPort });
    for (const s of [client, upstream]) {
      sockets.add(s);
      s.setNoDelay(true);
      s.on('close', () => sockets.delete(s));
      s.on('error', () => { client.destroy(); upstream.destroy(); });
    }
    client.on('close', () => upstream.destroy());
    upstream.on('close', () => client.destroy());
    pipeDelayed(client, upstream, delayMs, jitterMs, random);
    pipeDelayed(upstream, client, delayMs, jitterMs, random);
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  return {
    port: server.address().port,
    delayMs,
    jitterMs,
    target(port) { targetPort = port; },
    close() {
      for (const s of sockets) s.destroy();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}

module.exports = { startDelayProxy };
