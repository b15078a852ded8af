// The page's side of the web backend: the canvas the frames go to, and the Escape key's state from key events.
mergeInto(LibraryManager.library, {
  $seekerPage: {
    context: null,
    image: null,
    escapeDown: false,
    escapePressed: false,
  },

  seeker_page_open__deps: ['$seekerPage'],
  seeker_page_open: function (rgba, width, height) {
    var canvas = Module['canvas'];
    seekerPage.context = canvas.getContext('2d', { alpha: false });
    // A view of the backend's image in the module's memory, which never grows
    // or moves, so the view stays valid for the whole run.
    seekerPage.image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4), width, height);
    // The poll reads this latch: down now, or pressed since the previous poll.
    // Key events arrive while the program waits in delay().
    function isEscape(e) { return e.key === 'Escape' || e.key === 'Esc' || e.keyCode === 27; }
    window.addEventListener('keydown', function (e) {
      if (isEscape(e)) {
        seekerPage.escapeDown = true;
        seekerPage.escapePressed = true;
      }
    });
    window.addEventListener('keyup', function (e) {
      if (isEscape(e)) seekerPage.escapeDown = false;
    });
    // A key released while the page had no focus sends no keyup here.
    window.addEventListener('blur', function () { seekerPage.escapeDown = false; });
  },

  seeker_page_show__deps: ['$seekerPage'],
  seeker_page_show: function (x0, y0, x1, y1) {
    seekerPage.context.putImageData(seekerPage.image, 0, 0, x0, y0, x1 - x0, y1 - y0);
  },

  seeker_page_escape__deps: ['$seekerPage'],
  seeker_page_escape: function () {
    var state = (seekerPage.escapeDown ? 0x8000 : 0) | (seekerPage.escapePressed ? 1 : 0);
    seekerPage.escapePressed = false;
    return state;
  },
});
