// What the tests that drive the page in Debian's Chromium share: the page's
// folder served by scripts/serve-web, the browser started headless with the
// flags this machine's closed network needs, and the verdict.
'use strict';
const { chromium } = require('playwright-core');
const { spawn } = require('child_process');
const path = require('path');

const root = path.join(__dirname, '..', '..');

// Serves `site` on 127.0.0.1:`port` (0 for any free port); settles with the
// server's process and the address once it listens.
function serveSite(site, port) {
  return new Promise((resolve, reject) => {
    const server = spawn(process.execPath, [path.join(root, 'scripts', 'serve-web'), site, '--port', String(port)],
                         { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    server.stdout.on('data', (chunk) => {
      out += chunk;
      const match = /serving (http:\S+)/.exec(out);
      if (match) resolve({ server, url: match[1] });
    });
    server.on('exit', (code) => reject(new Error(`serve-web ended with ${code} before it listened`)));
  });
}

// Debian's Chromium, headless, as root: without the background-networking
// flags its connections to the outside are refused many at a time.
function launchChromium(options = {}) {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    ...options,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage'],
  });
}

// Serves `site` on `port`, starts the browser and runs `body(browser, url)`;
// both are stopped however the body ends.
async function withPageServed(site, port, launchOptions, body) {
  const { server, url } = await serveSite(site, port);
  try {
    const browser = await launchChromium(launchOptions);
    try {
      return await body(browser, url);
    } finally {
      await browser.close();
    }
  } finally {
    server.kill();
  }
}

// Prints the errors gathered and ends the process with 1 when there are any.
function exitOnErrors(errors) {
  if (errors.length === 0) return;
  console.log(errors.join('\n'));
  process.exit(1);
}

module.exports = { withPageServed, exitOnErrors };
