// Benchmark of seeker.html in chromium and firefox-esr: the frame period measured in the page, and the browsers' CPU.
//
// node web_bench.mjs --page seeker.html --out DIR [--runs 3] [--frames 600] [--browsers chromium,firefox]
//
// Figures, per browser and run, over a window that starts 1 s after the first
// frame and lasts --frames frames:
//   frame period  the times of the page's frame pushes, taken on the page's own
//                 clock (performance.now, which delay() waits on) by a preload
//                 script that wraps putImageData; every frame of the demo
//                 differs from the one before, so every frame is one push.
//                 Median and mean of the gaps between consecutive pushes;
//   CPU           utime + stime from /proc over the same window, as % of one
//                 core: of every process of the browser, of the page's own
//                 process (Chromium's renderer, Firefox's content process), and
//                 of every process with about:blank open instead, for the
//                 browser's own idle cost.
// Report only: nothing here passes or fails.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { launch, pageUrl } from '../../tests/web/browsers.mjs';

const { values: args } = parseArgs({
  options: {
    page: { type: 'string' }, out: { type: 'string' },
    runs: { type: 'string', default: '3' }, frames: { type: 'string', default: '600' },
    browsers: { type: 'string', default: 'chromium,firefox' },
  },
});
const runs = Number(args.runs);
const frameCount = Number(args.frames);
const TICK = 100;  // USER_HZ: /proc counts CPU time in 1/100 s
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function instrument() {
  const pushes = [];
  window.seekerBenchPushes = pushes;
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function () {
    pushes.push(performance.now());
    return put.apply(this, arguments);
  };
}

// pid -> { ppid, ticks, cmdline } for every process on the machine.
function processes() {
  const all = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const cmdline = fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0').join(' ');
      all.set(Number(entry), { ppid: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]), cmdline });
    } catch {
      // The process ended while we looked.
    }
  }
  return all;
}

// The browser's process and all its descendants.
function tree(root) {
  const all = processes();
  const found = new Map();
  const visit = (pid) => {
    if (!all.has(pid) || found.has(pid)) return;
    found.set(pid, all.get(pid));
    for (const [child, p] of all) if (p.ppid === pid) visit(child);
  };
  visit(root);
  return found;
}

const isPageProcess = (cmdline) => /--type=renderer/.test(cmdline) || /-contentproc\b.*\btab\b/.test(cmdline);

// CPU % of one core between two snapshots; processes that came or went count from 0.
function cpu(before, after, seconds, filter = () => true) {
  let ticks = 0;
  for (const [pid, p] of after) {
    if (!filter(p.cmdline)) continue;
    ticks += p.ticks - (before.get(pid)?.ticks ?? 0);
  }
  return (100 * ticks) / TICK / seconds;
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;

async function measureRun(name) {
  const session = await launch(name);
  try {
    const pid = session.browser.process().pid;
    // The browser's own idle cost: about:blank for a few seconds.
    const blank = await session.browser.newPage();
    await blank.goto('about:blank');
    await sleep(1000);
    let t0 = performance.now(), before = tree(pid);
    await sleep(5000);
    const idle = cpu(before, tree(pid), (performance.now() - t0) / 1000);
    await blank.close();

    const page = await session.browser.newPage();
    await page.evaluateOnNewDocument(instrument);
    await page.goto(pageUrl(args.page), { waitUntil: 'load' });
    await page.waitForFunction(() => window.seekerBenchPushes.length >= 2, { timeout: 60000 });
    await sleep(1000);
    const start = await page.evaluate(() => window.seekerBenchPushes.length);
    t0 = performance.now();
    before = tree(pid);
    await page.waitForFunction((n) => window.seekerBenchPushes.length >= n, { timeout: 600000, polling: 100 },
      start + frameCount + 1);
    const seconds = (performance.now() - t0) / 1000;
    const after = tree(pid);
    const pushes = await page.evaluate(() => window.seekerBenchPushes);
    const times = pushes.slice(start, start + frameCount + 1);
    const periods = times.slice(1).map((t, i) => t - times[i]);
    await page.keyboard.press('Escape');
    return {
      browser: name, version: await session.browser.version(), frames: periods.length,
      medianMs: median(periods), meanMs: mean(periods), minMs: Math.min(...periods), maxMs: Math.max(...periods),
      cpuAll: cpu(before, after, seconds), cpuPage: cpu(before, after, seconds, isPageProcess), cpuIdle: idle,
      processes: after.size, periods,
    };
  } finally {
    await session.close();
  }
}

const results = [];
for (const name of args.browsers.split(',')) {
  for (let run = 0; run < runs; ++run) {
    const r = await measureRun(name);
    console.error(`${name} run ${run + 1}: median ${r.medianMs.toFixed(2)} ms, mean ${r.meanMs.toFixed(2)} ms, ` +
      `CPU ${r.cpuAll.toFixed(1)} % (page ${r.cpuPage.toFixed(1)} %, idle browser ${r.cpuIdle.toFixed(1)} %)`);
    results.push(r);
  }
}

const rows = ['| browser | frame period, median (ms) | frame period, mean (ms) | CPU, all its processes (% of one core) | CPU, the page\'s process (%) | CPU, same browser on about:blank (%) |',
  '|---|---:|---:|---:|---:|---:|'];
for (const name of args.browsers.split(',')) {
  const rs = results.filter((r) => r.browser === name);
  const m = (f) => median(rs.map(f));
  rows.push(`| ${rs[0].version} | ${m((r) => r.medianMs).toFixed(2)} | ${m((r) => r.meanMs).toFixed(2)} | ` +
    `${m((r) => r.cpuAll).toFixed(1)} | ${m((r) => r.cpuPage).toFixed(1)} | ${m((r) => r.cpuIdle).toFixed(1)} |`);
}
const table = `Medians of ${runs} runs, ${frameCount} frames each, on ${os.cpus().length} cores ` +
  `(${os.cpus()[0].model}); page ${fs.statSync(args.page).size} bytes.\n\n${rows.join('\n')}\n`;
fs.mkdirSync(args.out, { recursive: true });
fs.writeFileSync(path.join(args.out, 'web_bench.md'), table);
fs.writeFileSync(path.join(args.out, 'web_bench.json'), JSON.stringify(results, null, 1));
console.log(table);
