// Launches Debian's chromium or firefox-esr through puppeteer-core, each with a fresh profile it removes afterwards.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

export const BROWSERS = {
  chromium: {
    executable: '/usr/bin/chromium',
    options: {
      browser: 'chrome',
      // As root Chromium needs --no-sandbox; the rest keeps it from talking to
      // the network or to a GPU on its own.
      args: ['--no-sandbox', '--headless=new', '--disable-gpu', '--no-first-run', '--no-default-browser-check',
        '--disable-background-networking', '--disable-component-update', '--disable-sync',
        '--disable-default-apps', '--disable-extensions', '--force-color-profile=srgb'],
    },
  },
  firefox: {
    executable: '/usr/bin/firefox-esr',
    // Puppeteer drives Firefox through WebDriver BiDi, which is built into it.
    options: { browser: 'firefox', extraPrefsFirefox: { 'app.update.enabled': false, 'browser.shell.checkDefaultBrowser': false } },
  },
};

// A running browser with a profile directory of its own.
export async function launch(name) {
  const entry = BROWSERS[name];
  if (!entry) throw new Error(`unknown browser ${name}; known: ${Object.keys(BROWSERS).join(', ')}`);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), `seeker-${name}-`));
  const browser = await puppeteer.launch({
    ...entry.options,
    executablePath: entry.executable,
    headless: true,
    userDataDir: profile,
    defaultViewport: { width: 1024, height: 600, deviceScaleFactor: 1 },
    protocolTimeout: 120000,
  });
  return {
    browser,
    async close() {
      await browser.close().catch(() => {});
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

export function pageUrl(file) {
  return new URL(`file://${path.resolve(file)}`).href;
}
