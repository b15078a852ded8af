// Reads screenshots of the page's canvas taken at a device pixel ratio: where each canvas pixel's block of device pixels lies, and the picture the blocks show.
//
// The blocks are found from the picture itself, not from a formula: the test
// paints a checkerboard on the canvas, so every canvas pixel differs from its
// neighbours and each run of one colour along a row or column is one block.
// Browsers break the ties of a fractional ratio their own way (at 1.5 Chromium
// sizes its blocks 2, 1, 2, 1 ... while Firefox's floating point turns that to
// 1, 2, 1, 2 ... part way along), so any edge within half a device pixel of where
// the exact scale puts it is right; one a whole device pixel off is not.

// Two palette colours (blue and yellow) that nothing else on the page shows, so
// the canvas's extent is where they are.
export const CHECKER = [[0, 0, 170], [255, 255, 85]];

// Runs in the page: paints canvas pixel (i, j) of the page's canvas in CHECKER[(i + j) & 1].
export function paintChecker(checker) {
  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d', { alpha: false });
  const image = context.createImageData(canvas.width, canvas.height);
  for (let j = 0; j < canvas.height; ++j) {
    for (let i = 0; i < canvas.width; ++i) image.data.set([...checker[(i + j) & 1], 255], (j * canvas.width + i) * 4);
  }
  context.putImageData(image, 0, 0);
}

// Colours as 0xRRGGBB.
const rgbAt = (shot, x, y) => {
  const o = (y * shot.width + x) * 4;
  return (shot.rgba[o] << 16) | (shot.rgba[o + 1] << 8) | shot.rgba[o + 2];
};
const rgbOf = (c) => (c[0] << 16) | (c[1] << 8) | c[2];
const same = (a, b) => a === b;
const css = (c) => `rgb(${c >> 16}, ${(c >> 8) & 255}, ${c & 255})`;
const CHECKER_RGB = CHECKER.map(rgbOf);

// Where the blocks of one axis start, read along a line of the checkerboard:
// at each change of colour. `at(d)` is the colour of device pixel d on the line.
function runStarts(at, length) {
  const starts = [0];
  for (let d = 1; d < length; ++d) if (!same(at(d), at(d - 1))) starts.push(d);
  return starts;
}

// Checks one axis's blocks against the ratio: `count` canvas pixels, each
// edge within half a device pixel of edge i at i * ratio. Returns the edges
// (count + 1 of them, the last the device length) or a message.
function checkAxis(starts, length, count, ratio, axis) {
  const edges = [...starts, length];
  const sizes = new Map();
  for (let i = 0; i + 1 < edges.length; ++i) sizes.set(edges[i + 1] - edges[i], (sizes.get(edges[i + 1] - edges[i]) || 0) + 1);
  const tally = [...sizes].sort((a, b) => a[0] - b[0]).map(([size, n]) => `${n} of ${size}`).join(', ');
  if (starts.length !== count) {
    return { fault: `${starts.length} blocks ${axis}, not ${count} (block sizes: ${tally})` };
  }
  for (let i = 0; i < edges.length; ++i) {
    if (Math.abs(edges[i] - i * ratio) > 0.5 + 1e-9) {
      const want = Number.isInteger(i * ratio) ? `${i * ratio}` : `${Math.floor(i * ratio)} or ${Math.ceil(i * ratio)}`;
      return { fault: `canvas pixel ${i} ${axis} starts at device pixel ${edges[i]}, not ${want} ` +
        `(a block off by one; block sizes: ${tally})` };
    }
  }
  return { edges, tally };
}

// The blocks in a screenshot of the checkerboard (clipped to the canvas's
// 640x480 CSS pixels) at `ratio`, for a canvas of `width` x `height` pixels:
// { xs, ys } with canvas pixel (i, j) on device pixels [xs[i], xs[i + 1]) x
// [ys[j], ys[j + 1]), or { fault } saying what is wrong.
export function findBlocks(shot, ratio, width, height) {
  // Every device pixel in one of the two colours: anything else is a blend of
  // them (a smoothed canvas) or no canvas at all (the page around it).
  let x0 = shot.width, y0 = shot.height, x1 = 0, y1 = 0;
  for (let y = 0; y < shot.height; ++y) {
    for (let x = 0; x < shot.width; ++x) {
      const c = rgbAt(shot, x, y);
      if (!same(c, CHECKER_RGB[0]) && !same(c, CHECKER_RGB[1])) continue;
      x0 = Math.min(x0, x); y0 = Math.min(y0, y); x1 = Math.max(x1, x + 1); y1 = Math.max(y1, y + 1);
    }
  }
  if (x0 >= x1) return { fault: `no device pixel shows either colour of the checkerboard painted on the canvas` };
  for (let y = y0; y < y1; ++y) {
    for (let x = x0; x < x1; ++x) {
      const c = rgbAt(shot, x, y);
      if (!same(c, CHECKER_RGB[0]) && !same(c, CHECKER_RGB[1])) {
        return { fault: `device pixel (${x}, ${y}) inside the canvas is ${css(c)}, neither colour of the checkerboard ` +
          `painted on it (${css(CHECKER_RGB[0])}, ${css(CHECKER_RGB[1])}): neighbouring canvas pixels blended` };
      }
    }
  }
  if (x0 !== 0 || y0 !== 0 || x1 !== shot.width || y1 !== shot.height) {
    return { fault: `the canvas shows on device pixels [${x0}, ${x1}) x [${y0}, ${y1}), not on all ` +
      `${shot.width}x${shot.height} that its 640x480 CSS pixels cover at device pixel ratio ${ratio}` };
  }
  const across = checkAxis(runStarts((x) => rgbAt(shot, x, 0), shot.width), shot.width, width, ratio, 'across');
  if (across.fault) return across;
  const down = checkAxis(runStarts((y) => rgbAt(shot, 0, y), shot.height), shot.height, height, ratio, 'down');
  if (down.fault) return down;
  // The same blocks in every row and column: each device pixel in the colour
  // of the canvas pixel whose block holds it.
  for (let j = 0; j < height; ++j) {
    for (let y = down.edges[j]; y < down.edges[j + 1]; ++y) {
      for (let i = 0; i < width; ++i) {
        const want = CHECKER_RGB[(i + j) & 1];
        for (let x = across.edges[i]; x < across.edges[i + 1]; ++x) {
          if (!same(rgbAt(shot, x, y), want)) {
            return { fault: `device pixel (${x}, ${y}) is ${css(rgbAt(shot, x, y))}, not the colour of canvas pixel ` +
              `(${i}, ${j}), whose block it is in by row 0 and column 0: blocks torn` };
          }
        }
      }
    }
  }
  return { xs: across.edges, ys: down.edges };
}

// The device pixels that are no palette colour, as { count, first: [x, y, rgb] }.
export function offPalette(shot, palette) {
  const colours = new Set(palette.map(rgbOf));
  let count = 0, first = null;
  for (let y = 0; y < shot.height; ++y) {
    for (let x = 0; x < shot.width; ++x) {
      const c = rgbAt(shot, x, y);
      if (colours.has(c)) continue;
      if (count++ === 0) first = [x, y, css(c)];
    }
  }
  return { count, first };
}

// The canvas pixels the blocks show, as RGBA of width x height (each block's
// colour), or { fault } naming the first block that is not one colour.
export function readBlocks(shot, blocks) {
  const width = blocks.xs.length - 1, height = blocks.ys.length - 1;
  const rgba = new Uint8Array(width * height * 4);
  for (let j = 0; j < height; ++j) {
    for (let i = 0; i < width; ++i) {
      const c = rgbAt(shot, blocks.xs[i], blocks.ys[j]);
      for (let y = blocks.ys[j]; y < blocks.ys[j + 1]; ++y) {
        for (let x = blocks.xs[i]; x < blocks.xs[i + 1]; ++x) {
          if (!same(rgbAt(shot, x, y), c)) {
            return { fault: `canvas pixel (${i}, ${j}) is not one colour on its device pixels [${blocks.xs[i]}, ` +
              `${blocks.xs[i + 1]}) x [${blocks.ys[j]}, ${blocks.ys[j + 1]}): ${css(c)} at (${blocks.xs[i]}, ` +
              `${blocks.ys[j]}), ${css(rgbAt(shot, x, y))} at (${x}, ${y})` };
          }
        }
      }
      rgba.set([c >> 16, (c >> 8) & 255, c & 255, 255], (j * width + i) * 4);
    }
  }
  return { rgba };
}
