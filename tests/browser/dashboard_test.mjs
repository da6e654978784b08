// The dashboard in a real browser: shelvane-server on a loopback port over
// its simulator, tags given pictures through the API, then Debian's Chromium
// (headless, driven by puppeteer-core) must list the tags with what they
// show, and a picture uploaded through the page must reach the simulated tag.
//   node dashboard_test.mjs SERVER_BINARY [SCREENSHOT.png]
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import puppeteer from "puppeteer-core";

const [serverBinary, screenshotPath] = process.argv.slice(2);
if (!serverBinary) {
  console.error("usage: node dashboard_test.mjs SERVER_BINARY [SCREENSHOT.png]");
  process.exit(2);
}
const deadline = Date.now() + 150_000;  // the whole test, start to end
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
function check(holds, what) {
  if (!holds) throw new Error("check failed: " + what);
  console.log("ok - " + what);
}

// A 24-bit BMP of 296 x 128, white with black bars at `bars` ([x, width]).
function bmp(bars) {
  const width = 296, height = 128, row = width * 3;
  const data = Buffer.alloc(54 + row * height, 0xff);
  data.write("BM", 0);
  data.writeUInt32LE(data.length, 2);
  data.writeUInt32LE(54, 10);
  data.writeUInt32LE(40, 14);
  data.writeInt32LE(width, 18);
  data.writeInt32LE(height, 22);
  data.writeUInt16LE(1, 26);
  data.writeUInt16LE(24, 28);
  data.writeUInt32LE(row * height, 34);
  for (let y = 16; y < height - 16; ++y) {
    for (const [x0, w] of bars) {
      for (let x = x0; x < x0 + w; ++x) data.fill(0, 54 + (height - 1 - y) * row + x * 3, 54 + (height - 1 - y) * row + x * 3 + 3);
    }
  }
  return data;
}
const blackPixels = (bars) => bars.reduce((n, [, w]) => n + w * (128 - 32), 0);

const stateDir = mkdtempSync(join(tmpdir(), "shelvane-dashboard-"));
const server = spawn(serverBinary, ["--listen", "127.0.0.1:0", "--state-dir", stateDir],
                     { stdio: ["ignore", "pipe", "inherit"] });
let browser = null;

async function main() {
  const line = await new Promise((resolve, reject) => {
    const lines = createInterface({ input: server.stdout });
    lines.once("line", resolve);
    server.once("exit", (code) => reject(new Error("the server ended with " + code)));
  });
  const match = line.match(/^Dashboard: (http:\/\/127\.0\.0\.1:(\d+))\/#token=([0-9a-f]{64})$/);
  check(match, "the server prints its dashboard address: " + line);
  const [, base, , token] = match;
  const api = async (method, path, body, type = "application/json") => {
    const response = await fetch(base + path, {
      method, body, headers: { Authorization: "Bearer " + token, ...(body ? { "Content-Type": type } : {}) } });
    const text = await response.text();
    return { status: response.status, json: text && response.headers.get("content-type").startsWith("application/json") ? JSON.parse(text) : null, text };
  };
  const waitJob = async (answer) => {
    check(answer.status === 202, "a job is queued: " + JSON.stringify(answer.json));
    while (Date.now() < deadline) {
      const job = (await api("GET", answer.json.job)).json;
      if (job.state === "done") return job;
      await sleep(100);
    }
    throw new Error("the job did not end: " + answer.json.job);
  };

  // Gateway, tags and their pictures, all through the API.
  const added = await waitJob(await api("POST", "/api/v1/gateways",
      JSON.stringify({ gateway_id: 1, pan_id: 1, channel: 80, usb_id: "CC01" })));
  check(added.status === 0, "the gateway is added");
  const admitted = await waitJob(await api("POST", "/api/v1/gateways/1/tags",
      JSON.stringify({ ieee: "AABBCCDDEEFF0001", count: 3, screen: "2.9" })));
  check(admitted.status === 0, "three tags are admitted");
  let tags = [];
  while (Date.now() < deadline && tags.length < 3) {
    tags = (await api("GET", "/api/v1/tags")).json;
    await sleep(100);
  }
  check(tags.length === 3, "the server lists three tags");
  const bars = [[[20, 40]], [[20, 40], [120, 40]], [[20, 40], [120, 40], [220, 40]]];
  const update = await waitJob(await api("POST", "/api/v1/updates", JSON.stringify({
    tags: tags.map((t, k) => ({ ieee: t.ieee, image: bmp(bars[k]).toString("base64") })) })));
  check(update.tags.every((t) => t.result === "delivered"), "the update batch reaches every tag");

  // The page, as an operator opens it from the printed address.
  const chromium = execFileSync("sh", ["-c", "command -v chromium"]).toString().trim();
  const args = ["--headless=new", "--disable-gpu", "--window-size=1280,900"];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  browser = await puppeteer.launch({ executablePath: chromium, args, headless: true });
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 900 });
  page.on("pageerror", (error) => { throw new Error("page error: " + error.message); });
  await page.goto(base + "/#token=" + token);
  check(!page.url().includes("token="), "the token leaves the address bar");

  // Each tile's picture, counted in black pixels inside the browser.
  const tilePictures = () => page.$$eval("[data-ieee]", (tiles) => tiles.map((tile) => {
    const img = tile.querySelector("img");
    if (!img || !img.complete || img.naturalWidth === 0) return { ieee: tile.dataset.ieee, black: -1 };
    const canvas = document.createElement("canvas");
    canvas.width = img.naturalWidth; canvas.height = img.naturalHeight;
    const ctx = canvas.getContext("2d");
    ctx.drawImage(img, 0, 0);
    const d = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
    let black = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i] < 128) ++black;
    return { ieee: tile.dataset.ieee, black, width: img.naturalWidth, height: img.naturalHeight };
  }));
  let shown = [];
  while (Date.now() < deadline) {
    shown = await tilePictures();
    if (shown.length === 3 && shown.every((s) => s.black >= 0)) break;
    await sleep(200);
  }
  check(shown.length === 3, "the page has a tile per tag");
  tags.forEach((t, k) => {
    const tile = shown.find((s) => s.ieee === t.ieee);
    check(tile && tile.width === 296 && tile.height === 128, t.ieee + " shows a 296 x 128 picture");
    check(tile.black === blackPixels(bars[k]), t.ieee + " shows its own picture (" + tile.black + " black pixels)");
  });
  const states = await page.$$eval("[data-ieee] .state", (nodes) => nodes.map((n) => n.textContent));
  check(states.every((s) => s.startsWith("delivered")), "every tile tells of its delivery");
  await page.type("#filter", "0002");
  check((await page.$$("[data-ieee]")).length === 1, "the filter keeps the one matching tile");
  await page.evaluate(() => { const f = document.getElementById("filter"); f.value = ""; f.dispatchEvent(new Event("input")); });

  // An upload through the page to the first tag.
  const target = tags[0].ieee;
  const newBars = [[100, 96]];
  const file = join(stateDir, "upload.bmp");
  writeFileSync(file, bmp(newBars));
  await page.click(`[data-ieee="${target}"] .upload`);
  const input = await page.waitForSelector("#upload-file");
  await input.uploadFile(file);
  await page.waitForFunction(() => !document.getElementById("upload-send").disabled, { timeout: 10000 });
  const previewBlack = await page.$eval("#preview", (img) => {
    const canvas = document.createElement("canvas");
    canvas.width = img.naturalWidth; canvas.height = img.naturalHeight;
    const ctx = canvas.getContext("2d");
    ctx.drawImage(img, 0, 0);
    const d = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
    let black = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i] < 128) ++black;
    return black;
  });
  check(previewBlack === blackPixels(newBars), "the preview shows the converted picture");
  if (screenshotPath) await page.screenshot({ path: screenshotPath.replace(/\.png$/, "-upload.png") });
  await page.click("#upload-send");

  // The simulated tag reports the delivery; the API and then the page show it.
  let delivered = false;
  while (Date.now() < deadline && !delivered) {
    const tag = (await api("GET", "/api/v1/tags/" + target)).json;
    delivered = tag.content && tag.content.state === "delivered" && tag.content.sha256 !== tags[0].content?.sha256 &&
                (await api("GET", "/api/v1/jobs")).json.length === 0;
    await sleep(200);
  }
  check(delivered, "the uploaded picture reaches the simulated tag");
  let black = -1;
  while (Date.now() < deadline) {
    black = (await tilePictures()).find((s) => s.ieee === target).black;
    if (black === blackPixels(newBars)) break;
    await sleep(200);
  }
  check(black === blackPixels(newBars), "the tile shows the uploaded picture");
  const log = await page.$eval("#log", (node) => node.textContent);
  check(log.includes("Instant update") || log.includes("Download data time"), "the live log shows the batch's lines");
  if (screenshotPath) {
    await page.screenshot({ path: screenshotPath });
    console.log("screenshot: " + screenshotPath);
  }
}

let failed = false;
try {
  await main();
} catch (error) {
  failed = true;
  console.error("not ok - " + error.message);
} finally {
  if (browser) await browser.close();
  server.kill("SIGTERM");
  const code = await new Promise((resolve) => {
    if (server.exitCode !== null) return resolve(server.exitCode);
    const timer = setTimeout(() => { server.kill("SIGKILL"); resolve(-1); }, 10000);
    server.once("exit", (c) => { clearTimeout(timer); resolve(c); });
  });
  if (code !== 0) { failed = true; console.error("not ok - the server ended with " + code); }
  rmSync(stateDir, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
