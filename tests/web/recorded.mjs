// The desktop program's frames (written by web_frames), and matching what a browser shows against them.
import fs from 'node:fs';
import { encodePng } from './png.mjs';

export class RecordedFrames {
  constructor(file) {
    const data = JSON.parse(fs.readFileSync(file, 'utf8'));
    this.width = data.width;
    this.height = data.height;
    this.palette = data.palette;
    this.frames = data.frames;  // frame k: flat [offset, palette index, ...] of its pixels that are not black
    this.keys = this.frames.map((f) => f.join(','));
    // Every frame before this one shows a picture that no other frame shows;
    // from here on the seeker wobbles in place and pictures repeat.
    const seen = new Set();
    this.uniqueUntil = this.keys.findIndex((k) => (seen.has(k) ? true : (seen.add(k), false)));
    if (this.uniqueUntil < 0) this.uniqueUntil = this.keys.length;
    this.indicesByKey = new Map();
    this.keys.forEach((k, i) => {
      if (!this.indicesByKey.has(k)) this.indicesByKey.set(k, []);
      this.indicesByKey.get(k).push(i);
    });
  }

  // The picture in an RGBA image as { key, lit, strange }: lit pixels as
  // [offset, palette index], and how many pixels are no palette colour.
  picture(rgba) {
    const lit = [];
    let strange = 0;
    for (let o = 0; o < this.width * this.height; ++o) {
      const r = rgba[o * 4], g = rgba[o * 4 + 1], b = rgba[o * 4 + 2];
      if (r === 0 && g === 0 && b === 0) continue;
      const index = this.palette.findIndex((c) => c[0] === r && c[1] === g && c[2] === b);
      if (index < 0) ++strange;
      lit.push(o, index);
    }
    return { key: lit.join(','), lit, strange };
  }

  // The first frame at or after `from` that shows exactly this picture, or -1.
  find(picture, from = 0) {
    const indices = this.indicesByKey.get(picture.key) || [];
    const found = indices.find((i) => i >= from);
    return found === undefined ? -1 : found;
  }

  // How many pixels differ between the picture and frame k.
  difference(picture, k) {
    const want = new Map();
    for (let i = 0; i < this.frames[k].length; i += 2) want.set(this.frames[k][i], this.frames[k][i + 1]);
    let diff = 0;
    const have = new Map();
    for (let i = 0; i < picture.lit.length; i += 2) have.set(picture.lit[i], picture.lit[i + 1]);
    for (const [o, c] of have) if (want.get(o) !== c) ++diff;
    for (const o of want.keys()) if (!have.has(o)) ++diff;
    return diff;
  }

  nearest(picture, from = 0) {
    let best = { frame: -1, diff: Infinity };
    for (let k = from; k < this.frames.length; ++k) {
      const d = this.difference(picture, k);
      if (d < best.diff) best = { frame: k, diff: d };
    }
    return best;
  }

  // Writes the picture and frame k side by side as PNGs, for a failing check.
  save(picture, k, prefix) {
    const rgbOf = (lit) => {
      const rgb = Buffer.alloc(this.width * this.height * 3);
      for (let i = 0; i < lit.length; i += 2) {
        const c = lit[i + 1] >= 0 ? this.palette[lit[i + 1]] : [255, 0, 255];
        rgb.set(c, lit[i] * 3);
      }
      return rgb;
    };
    fs.writeFileSync(`${prefix}-shown.png`, encodePng(this.width, this.height, rgbOf(picture.lit)));
    if (k >= 0) fs.writeFileSync(`${prefix}-frame${k}.png`, encodePng(this.width, this.height, rgbOf(this.frames[k])));
  }
}
