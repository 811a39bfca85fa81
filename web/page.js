// The page around the emulated machine: start and end screens, the card for the parent, the
// canvas and the controls laid out clear of each other, keys, sound, options from the URL, the
// service worker for offline use, and window.keyboardPractice for tests.
'use strict';
(() => {
  const width = 640;
  const height = 400;
  // A new run of sound starts this far ahead of the frame playing, so that the blocks that
  // follow (handed over as the program reaches them) always arrive before they are due.
  const soundLeadMs = 60;

  const canvas = document.getElementById('screen');
  const context2d = canvas.getContext('2d', { alpha: false });
  let shown = null;  // an ImageData over the module's pixels
  const cover = document.getElementById('cover');
  const notice = document.getElementById('notice');
  const controls = document.getElementById('controls');
  // What to do once the program has ended: outside the machine's screen, over its middle
  // (black by then), placed by fit.
  const endLine = document.getElementById('end-line');

  // ---- The page's words, in the first of the browser's languages that messages.js has a
  // table for, else in English.

  const language = (() => {
    const tags = navigator.languages && navigator.languages.length > 0 ? navigator.languages : [navigator.language];
    for (const tag of tags) {
      const primary = String(tag || '').toLowerCase().split('-')[0];
      if (Object.prototype.hasOwnProperty.call(keyboardPracticeMessages, primary)) return primary;
    }
    return 'en';
  })();
  const words = keyboardPracticeMessages[language];
  document.documentElement.lang = language;
  for (const element of document.querySelectorAll('[data-text]')) element.textContent = words[element.dataset.text];

  // ---- Options, by the command line's names and values: clock machine instant mute volume
  // aspect trace kiosk digits-as-keypad record. The module parses the URL's query string once
  // it is loaded (takeOptions); until then, and for a bad value, the defaults hold. The number
  // row as keypad, as the browser remembers it from its switch, comes before the URL's query:
  // the URL's own value, the last, wins.

  const options = { clock: null, machine: 16, instant: false, mute: false, volume: 80, aspect: false, trace: false,
    kiosk: false, 'digits-as-keypad': false, record: false };
  // Sets the options from the URL; returns the notices for those that were not taken.
  function takeOptions() {
    const kept = rememberedDigitsAsKeypad();
    const before = kept === null ? '' : `digits-as-keypad=${kept ? 'on' : 'off'}&`;
    const query = new TextEncoder().encode(`?${before}${location.search.replace(/^\?/, '')}`);
    const at = module._kp_page_query(query.length);
    module.HEAPU8.set(query, at);  // the module's memory as it is after the buffer was made
    const parsed = JSON.parse(module.UTF8ToString(module._kp_page_options()));
    Object.assign(options, parsed.options);
    return parsed.notices;
  }

  function showNotices(lines) {
    notice.replaceChildren(...lines.map((line) => {
      const p = document.createElement('p');
      p.textContent = line;
      return p;
    }));
    notice.hidden = lines.length === 0;
  }
  const notices = [];
  const addNotice = (line) => { notices.push(line); showNotices(notices); };

  // ---- The number row as keypad: options['digits-as-keypad'] is its one state, which the
  // module's keyboard is given at its start and at every change; the switch among the controls
  // sets it for the keys that follow, and the browser remembers the parent's choice for the next visit.

  const digitsBox = document.getElementById('digits-as-keypad');
  const rememberedName = 'keyboard-practice.digits-as-keypad';
  // true or false as the switch was last set in this browser; null if never (or no storage).
  function rememberedDigitsAsKeypad() {
    try {
      const kept = localStorage.getItem(rememberedName);
      return kept === 'on' ? true : kept === 'off' ? false : null;
    } catch {
      return null;  // storage refused (a sandbox, a private window of some browsers)
    }
  }
  function setDigitsAsKeypad(on) {
    options['digits-as-keypad'] = on;
    digitsBox.checked = on;
    if (module) module._kp_keyboard_set_digits_as_keypad(on ? 1 : 0);
  }
  digitsBox.addEventListener('change', () => {
    setDigitsAsKeypad(digitsBox.checked);
    try {
      localStorage.setItem(rememberedName, digitsBox.checked ? 'on' : 'off');
    } catch {
      // Not kept for the next visit; this one has it.
    }
    digitsBox.blur();
  });

  // ---- The end control, for a parent without a keyboard: a tap ends the toy, and in the kiosk
  // mode a hold of three seconds does, as ESC does. What it presses is wired with the keyboard
  // model; here it has its place among the controls, its label, and the kiosk mode keeps it.

  const endButton = document.getElementById('end');

  // ---- The screen and the controls, which never overlap: the controls go below the picture
  // or beside it, whichever leaves it larger, and the picture takes the largest whole factor
  // that fits the room they leave (a fraction when not even one does). It is centred on the
  // page where that keeps it clear of the controls, else in that room.

  const aspectBox = document.getElementById('aspect');
  const picture = document.getElementById('picture');
  const turnHint = document.getElementById('turn');
  const coarsePointer = matchMedia('(pointer: coarse)');
  const margin = 8;  // px between the controls and the page's edges, and between them and the picture
  const factorFor = (roomWidth, roomHeight, shownHeight) => {
    const fits = Math.max(0, Math.min(roomWidth / width, roomHeight / shownHeight));
    return fits >= 1 ? Math.floor(fits) : fits;
  };
  // The controls' box with them placed below the picture or beside it.
  function controlsAt(place) {
    controls.dataset.place = place;
    return controls.getBoundingClientRect();
  }
  function fit() {
    const shownHeight = aspectBox.checked ? 480 : height;
    const pageWidth = innerWidth;
    const pageHeight = innerHeight;
    // A phone held upright: the picture would be larger the other way round.
    turnHint.hidden = !(coarsePointer.matches && pageHeight > pageWidth &&
      factorFor(pageHeight, pageWidth, shownHeight) > factorFor(pageWidth, pageHeight, shownHeight));
    let best = null;
    for (const place of ['below', 'beside']) {
      const box = controlsAt(place);
      const room = { left: 0, top: 0, width: pageWidth, height: pageHeight };
      if (box.width > 0 && place === 'below') room.height = Math.max(0, box.top - margin);
      if (box.width > 0 && place === 'beside') room.width = Math.max(0, box.left - margin);
      const factor = factorFor(room.width, room.height, shownHeight);
      if (best === null || factor > best.factor) best = { place, box, room, factor };
    }
    if (controls.dataset.place !== best.place) controlsAt(best.place);
    const { box, room, factor } = best;
    const shownWidth = width * factor;
    const shownPixelHeight = shownHeight * factor;
    let left = (pageWidth - shownWidth) / 2;
    let top = (pageHeight - shownPixelHeight) / 2;
    const clear = left + shownWidth <= box.left || left >= box.right || top + shownPixelHeight <= box.top ||
      top >= box.bottom;
    if (!clear) {
      left = room.left + (room.width - shownWidth) / 2;
      top = room.top + (room.height - shownPixelHeight) / 2;
    }
    picture.style.left = `${left}px`;
    picture.style.top = `${top}px`;
    canvas.style.width = `${shownWidth}px`;
    canvas.style.height = `${shownPixelHeight}px`;
    endLine.style.left = `${left}px`;
    endLine.style.width = `${shownWidth}px`;
    endLine.style.top = `${top + shownPixelHeight / 2}px`;
    placeCard(room);
    drawOverlay();
  }

  // ---- The card for the parent, before the first key: what the child does, how to end, the
  // child-proof mode and the laptop switch, in the page's language. It lies over the picture,
  // still black until the toy starts, within the room the controls leave, and goes for good
  // when the first key or tap starts the toy.

  const card = document.getElementById('card');
  function fillCard() {
    const title = document.createElement('h1');
    title.textContent = words.cardTitle;
    const lines = [words.cardChild, options.kiosk ? words.cardEndKiosk : words.cardEnd,
      options.kiosk ? words.cardKioskOn : words.cardKiosk, options.kiosk ? words.cardLaptopKiosk : words.cardLaptop];
    // The page itself in the kiosk mode: this address, its options kept, with kiosk last.
    const kioskAddress = `${location.search ? `${location.search}&` : '?'}kiosk`;
    const paragraphs = lines.map((line) => {
      const p = document.createElement('p');
      line.split(/\[(.*?)\]/).forEach((part, i) => {
        if (i % 2 === 0) {
          p.append(part);
          return;
        }
        const link = document.createElement('a');
        link.href = kioskAddress;
        link.textContent = part;
        p.append(link);
      });
      return p;
    });
    const start = document.createElement('p');
    start.className = 'start';
    start.textContent = words.cardStart;
    card.replaceChildren(title, ...paragraphs, start);
  }
  function showCard() {
    fillCard();
    card.hidden = false;
    fit();
  }
  // Centred in the room, in the largest type from 16 px down to 11 px at which it fits whole
  // (smaller than that, it scrolls).
  function placeCard(room) {
    if (card.hidden) return;
    const roomWidth = Math.max(0, room.width - 2 * margin);
    const roomHeight = Math.max(0, room.height - 2 * margin);
    card.style.width = `${Math.min(roomWidth, 560)}px`;
    card.style.maxHeight = `${roomHeight}px`;
    for (let size = 16; size >= 11; --size) {
      card.style.fontSize = `${size}px`;
      if (card.scrollHeight <= roomHeight) break;
    }
    card.style.left = `${room.left + (room.width - card.offsetWidth) / 2}px`;
    card.style.top = `${room.top + (room.height - card.offsetHeight) / 2}px`;
  }

  // ---- The overlay: messages to the parent (a line of text, a small progress ring) over the
  // screen, drawn by the module on a canvas of its own, so that the screen canvas never holds them.

  const overlayCanvas = document.getElementById('overlay');
  const overlay2d = overlayCanvas.getContext('2d');
  let overlayShown = null;  // { text, progress } while a message shows
  let overlayTimer = null;
  // How far the kiosk's ESC hold has come (0 to 1) while ESC or the end control is held for it:
  // its ring shows before any message.
  let holdShown = null;
  function drawOverlay() {
    // The overlay canvas lies over the screen as shown, at the display's own pixels.
    const box = canvas.getBoundingClientRect();
    const overlayWidth = Math.max(1, Math.round(box.width * devicePixelRatio));
    const overlayHeight = Math.max(1, Math.round(box.height * devicePixelRatio));
    if (overlayCanvas.width !== overlayWidth || overlayCanvas.height !== overlayHeight) {
      overlayCanvas.width = overlayWidth;
      overlayCanvas.height = overlayHeight;
    }
    overlay2d.clearRect(0, 0, overlayWidth, overlayHeight);
    const content = holdShown !== null ? { text: '', progress: holdShown } : overlayShown;
    if (content === null || module === null) return;
    // Called straight, not through ccall: the module may be inside one of the program's waits.
    const text = new TextEncoder().encode(content.text);
    module.HEAPU8.set(text, module._kp_overlay_text(text.length));
    const bytes = module._kp_overlay_render(text.length, content.progress === null ? -1 : content.progress,
      overlayWidth, overlayHeight);
    if (bytes === 0) return;
    const w = module._kp_overlay_width();
    const h = module._kp_overlay_height();
    const image = new ImageData(new Uint8ClampedArray(module.HEAPU8.slice(bytes, bytes + w * h * 4).buffer), w, h);
    overlay2d.putImageData(image, module._kp_overlay_x(), module._kp_overlay_y());
  }
  // Shows a message to the parent over the screen: a line of text ('' for none) and a ring
  // filled to progress (0 to 1; null for none), for durationMs (null: until hideOverlay or the
  // next message). Never part of the machine's screen.
  function showOverlay(text, { progress = null, durationMs = null } = {}) {
    if (overlayTimer !== null) clearTimeout(overlayTimer);
    overlayTimer = durationMs === null ? null : setTimeout(hideOverlay, durationMs);
    overlayShown = { text: String(text), progress };
    drawOverlay();
  }
  function hideOverlay() {
    if (overlayTimer !== null) clearTimeout(overlayTimer);
    overlayTimer = null;
    overlayShown = null;
    drawOverlay();
  }

  addEventListener('resize', fit);
  coarsePointer.addEventListener('change', fit);
  aspectBox.addEventListener('change', () => { fit(); aspectBox.blur(); });
  fit();

  document.getElementById('fullscreen').addEventListener('click', (event) => {
    event.currentTarget.blur();
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else document.documentElement.requestFullscreen().catch((error) => addNotice(`full screen refused: ${error.message}`));
  });

  // Key-to-picture latency, measured in the page: keydown to the next picture shown.
  const keyToFrame = [];
  const keyDowns = [];     // event times of the last keydowns
  const soundStarts = [];  // page times at which runs of sound start playing
  let keyDownAt = null;
  let gestureAt = null;
  let firstFrameMs = null;

  // The module's screen: rgba holds every pixel, rects (x, y, width, height each) the parts
  // that changed since the last call, which alone are put on the canvas.
  function present(rgba, rects) {
    // The module's pixels themselves, not a copy: they stay unchanged until the next call.
    if (shown === null || shown.data.buffer !== rgba.buffer || shown.data.byteOffset !== rgba.byteOffset) {
      shown = new ImageData(new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.length), width, height);
    }
    for (let i = 0; i + 3 < rects.length; i += 4) context2d.putImageData(shown, 0, 0, rects[i], rects[i + 1], rects[i + 2], rects[i + 3]);
    const now = performance.now();
    if (keyDownAt !== null) {
      keyToFrame.push(now - keyDownAt);
      if (keyToFrame.length > 1000) keyToFrame.shift();
      keyDownAt = null;
    }
    if (firstFrameMs === null && gestureAt !== null) firstFrameMs = now - gestureAt;
  }

  // ---- Sound: an AudioWorklet fed with the machine's samples at the context's own rate.

  const muteBox = document.getElementById('mute');
  const volumeSlider = document.getElementById('volume');

  const sound = {
    context: null,
    node: null,
    gain: null,
    waiting: [],     // blocks made before the worklet was ready
    posted: 0,       // blocks handed to the worklet
    unavailable: false,

    // Called in the start gesture, where the browser allows sound. Returns the sample
    // rate to render at, or 0 for no sound.
    start() {
      if (this.unavailable) return 0;
      if (this.context) {
        if (this.context.state !== 'running') this.context.resume().catch(() => {});
        return this.context.sampleRate;
      }
      try {
        if (typeof AudioContext !== 'function') throw new Error('this browser has no Web Audio');
        this.context = new AudioContext();
        if (!this.context.audioWorklet) throw new Error('audio needs the page served over https or from localhost');
      } catch (error) {
        this.refuse(error);
        return 0;
      }
      // A data URL: a page opened from disk may load it, where it may not load a file or a blob.
      const source = `(${keyboardPracticeWorklet.toString()})();`;
      const url = `data:text/javascript;charset=utf-8,${encodeURIComponent(source)}`;
      this.context.audioWorklet.addModule(url).then(() => {
        this.node = new AudioWorkletNode(this.context, 'keyboard-practice-beeper', {
          numberOfInputs: 0,
          outputChannelCount: [1],
          processorOptions: { leadFrames: Math.round(soundLeadMs * this.context.sampleRate / 1000) },
        });
        this.node.port.onmessage = (event) => {
          if (event.data.runStartsAt !== undefined) this.runStarted(event.data.runStartsAt);
          else this.drained(event.data.drained);
        };
        this.gain = this.context.createGain();
        this.setVolume();
        this.node.connect(this.gain).connect(this.context.destination);
        for (const block of this.waiting) this.post(block);
        this.waiting = [];
      }).catch((error) => this.refuse(error));
      return this.context.sampleRate;
    },

    refuse(error) {
      this.unavailable = true;
      this.waiting = [];
      if (this.context) this.context.close().catch(() => {});
      this.context = null;
      this.node = null;
      addNotice(`No sound: ${error && error.message ? error.message : error}; the toy plays silently.`);
    },

    setVolume() {
      if (this.gain) this.gain.gain.value = muteBox.checked ? 0 : Number(volumeSlider.value) / 100;
    },

    // A block of samples from the program.
    play(first, samples, newRun) {
      const tap = window.keyboardPractice.soundTap;
      if (typeof tap === 'function') tap({ first, samples, newRun, rate: this.context ? this.context.sampleRate : 0 });
      if (this.unavailable || !this.context) return;
      const block = { first, data: samples, newRun };
      if (!this.node) this.waiting.push(block);
      else this.post(block);
    },

    post(block) {
      if (this.context.state === 'suspended') this.context.resume().catch(() => {});
      ++this.posted;
      this.node.port.postMessage(block, [block.data.buffer]);
    },

    // A run of sound starts playing at this frame of the context: noted, as page time, for
    // measuring how long after its key a note leaves the context.
    runStarted(frame) {
      soundStarts.push(performance.now() + (frame / this.context.sampleRate - this.context.currentTime) * 1000);
      if (soundStarts.length > 1000) soundStarts.shift();
    },

    // Everything sent has been played: in silence the context is suspended, so the page
    // uses no CPU; the next run of sound resumes it and starts a lead ahead of then.
    drained(consumed) {
      if (consumed === this.posted && this.context && this.context.state === 'running') {
        this.context.suspend().catch(() => {});
      }
    },
  };
  muteBox.addEventListener('change', () => { sound.setVolume(); muteBox.blur(); });
  volumeSlider.addEventListener('input', () => sound.setVolume());
  volumeSlider.addEventListener('change', () => volumeSlider.blur());

  // ---- The program's waits: a timer for a deadline, a key for a key wait.

  let wakeOnKey = null;
  function sleep(deadlineMs, onKey) {
    return new Promise((resolve) => {
      let timer = null;
      const wake = () => {
        if (timer !== null) clearTimeout(timer);
        if (wakeOnKey === wake) wakeOnKey = null;
        resolve();
      };
      if (deadlineMs >= 0) timer = setTimeout(wake, Math.max(0, deadlineMs - performance.now()));
      if (onKey) wakeOnKey = wake;
    });
  }
  function keyArrived() {
    if (wakeOnKey) wakeOnKey();
  }

  // ---- Keys: the module's keyboard (host::Keyboard, the window's too) takes every key event
  // by its place (KeyboardEvent.code) and what the layout made of it (KeyboardEvent.key), and
  // says whether the key is one of the toy's and whether it reached the machine. The page
  // keeps the browser's keys and shortcuts for the browser, and starts a run with a key.

  const toyKey = 1;          // bits of what the keyboard says of a key event
  const reachedMachine = 2;
  // Keys the browser keeps for itself, so the user can still leave full screen or inspect;
  // the kiosk mode asks the browser for them too, which it grants where it lets a page.
  const browserKeys = new Set(['F11', 'F12']);
  // Keys that start no run: modifiers, held for a shortcut.
  const modifierKeys = new Set(['ShiftLeft', 'ShiftRight', 'ControlLeft', 'ControlRight', 'AltLeft', 'AltRight',
    'MetaLeft', 'MetaRight']);

  // What the keyboard has due (a release held back to the minimum hold, the kiosk's ESC held
  // alone long enough) is done at its time.
  let keysTimer = null;
  function watchKeys() {
    if (keysTimer !== null) clearTimeout(keysTimer);
    keysTimer = null;
    const due = module._kp_keys_due_at();
    if (due >= 0) keysTimer = setTimeout(keysDue, Math.max(0, due - performance.now()));
    followEscapeHold();
  }
  function keysDue() {
    keysTimer = null;
    if (module._kp_keys_run_due()) keyArrived();
    watchKeys();
  }
  // A key's code and key, each ended by a zero byte, into the module's place for them (ccall
  // cannot pass them while the program sleeps). Strings too long for it, as no key's are, go
  // in empty.
  const encoder = new TextEncoder();
  function putKeyText(code, key) {
    const bytes = encoder.encode(`${code}\0${key}\0`);
    module.HEAPU8.set(bytes.length <= module._kp_key_text_bytes() ? bytes : [0, 0], module._kp_key_text());
  }
  function keyDown(event) {
    putKeyText(event.code, event.key);
    const outcome = module._kp_key_down(event.repeat ? 1 : 0, event.getModifierState('CapsLock') ? 1 : 0);
    watchKeys();
    return outcome;
  }
  function keyUp(event) {
    putKeyText(event.code, event.key);
    const outcome = module._kp_key_up();
    watchKeys();
    return outcome;
  }
  function releaseAll() {
    if (!module) return;
    module._kp_keys_lost();
    pointersDown.clear();
    endPointer = null;
    watchKeys();
  }
  // The ring of the kiosk's ESC hold follows it (watchKeys looks), frame by frame while it fills.
  let holdFrame = null;
  function followEscapeHold() {
    const progress = module ? module._kp_escape_hold_progress() : -1;
    const shown = progress >= 0 ? progress : null;
    if (shown !== holdShown) {
      holdShown = shown;
      drawOverlay();
    }
    if (holdShown !== null && holdFrame === null) {
      holdFrame = requestAnimationFrame(() => {
        holdFrame = null;
        followEscapeHold();
      });
    }
  }

  // ---- Fingers and mouse buttons, touch and the mouse alike by pointer events: a pointer on
  // a label of the legend presses that key while it stays down, anywhere else SPACE (the module
  // finds which from what the screen shows there). Two fingers on two labels are a chord. The
  // end control is ESC, held for three seconds in the kiosk mode as ESC is.

  const pointersDown = new Set();  // pointerIds that hold a key
  let endPointer = null;           // the pointerId that holds the end control
  // A key wait is woken in a task of its own: the fingers of one touch, which the browser hands
  // over one event after another in one task, are all down before the program reads the first.
  let pointerWakeQueued = false;
  function pointerKeyArrived() {
    if (pointerWakeQueued) return;
    pointerWakeQueued = true;
    setTimeout(() => {
      pointerWakeQueued = false;
      keyArrived();
    }, 0);
  }
  // The pointer's release comes to the element it went down on, wherever it goes meanwhile.
  function capture(element, pointerId) {
    try {
      element.setPointerCapture(pointerId);
    } catch {
      // A pointer that is no longer down (its release is already on its way).
    }
  }
  function pointerDown(event) {
    const box = canvas.getBoundingClientRect();
    if (module._kp_pointer_down(event.pointerId, event.clientX, event.clientY, box.left, box.top, box.width, box.height)) {
      pointerKeyArrived();
    }
    pointersDown.add(event.pointerId);
    watchKeys();
  }
  function pointerUp(event) {
    if (pointersDown.delete(event.pointerId)) {
      module._kp_pointer_up(event.pointerId);
      watchKeys();
    }
    if (event.pointerId === endPointer) endControlUp();
  }
  function endControlDown(pointerId) {
    if (!module || state !== 'running' || endPointer !== null) return;
    endPointer = pointerId;
    if (module._kp_end_control(1) & reachedMachine) pointerKeyArrived();
    watchKeys();
  }
  function endControlUp() {
    endPointer = null;
    module._kp_end_control(0);
    watchKeys();
  }
  endButton.addEventListener('pointerdown', (event) => {
    event.preventDefault();  // no focus taken, no text selected
    if (endPointer !== null) return;
    capture(endButton, event.pointerId);
    endControlDown(event.pointerId);
  });
  // Pressed with no pointer (a key on the focused control, an assistive tool): a tap.
  endButton.addEventListener('click', (event) => {
    endButton.blur();
    if (event.detail !== 0 || endPointer !== null) return;
    endControlDown(-1);
    if (endPointer !== null) endControlUp();
  });
  addEventListener('pointerup', pointerUp);
  addEventListener('pointercancel', pointerUp);
  // A long touch opens no menu; a right button presses its key as the others do.
  addEventListener('contextmenu', (event) => {
    if (!controls.contains(event.target)) event.preventDefault();
  });

  // ---- The kiosk mode: full screen with the keyboard kept (the Keyboard Lock API, where the
  // browser has it); the keyboard lets ESC through only when held alone for three seconds.

  let kioskRefused = false;
  let kioskPending = false;
  // At the start gesture (first), or again at a key after the browser's own way out of full
  // screen: that one fails quietly (a key that is no gesture for the browser, say).
  function enterKiosk(first) {
    if (!options.kiosk || kioskRefused || kioskPending || document.fullscreenElement) return;
    const refuse = (why) => {
      if (!first) return;
      kioskRefused = true;
      addNotice(`kiosk: ${why}; ESC still reaches the toy only when held for three seconds`);
    };
    if (!document.fullscreenEnabled) {
      refuse('this page may not go full screen here');
      return;
    }
    kioskPending = true;
    document.documentElement.requestFullscreen({ navigationUI: 'hide' }).then(() => {
      if (!navigator.keyboard || typeof navigator.keyboard.lock !== 'function') {
        refuse('this browser cannot keep the keyboard for the page (no Keyboard Lock)');
        return undefined;
      }
      return navigator.keyboard.lock();
    }).catch((error) => refuse(`full screen or the keyboard refused (${error && error.message ? error.message : error})`))
      .finally(() => { kioskPending = false; });
  }
  function leaveKiosk() {
    document.body.classList.remove('kiosk-running');
    if (navigator.keyboard && typeof navigator.keyboard.unlock === 'function') navigator.keyboard.unlock();
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
  }

  // ---- The machine's runs.

  let module = null;
  let state = 'loading';  // loading, start, running, ended
  let exitStatus = null;

  function coverText(text) {
    cover.textContent = text;
    cover.hidden = text === '';
  }

  function startRun() {
    gestureAt = performance.now();
    firstFrameMs = null;
    const clock = options.clock !== null ? options.clock : (() => {
      const now = new Date();
      return now.getHours() * 3600 + now.getMinutes() * 60 + now.getSeconds();
    })();
    state = 'running';
    exitStatus = null;
    coverText('');
    card.hidden = true;
    if (options.kiosk) {
      document.body.classList.add('kiosk-running');
      enterKiosk(true);
    }
    // The program runs up to its first wait, which shows its first picture; then the sound
    // starts, still within the gesture, and the program's notes are rendered at its rate.
    const finished = module.ccall('kp_run', 'number', ['number', 'number', 'number', 'number', 'number', 'number'],
      [clock, options.machine, options.instant ? 1 : 0, options.trace ? 1 : 0, 0, options.record ? 1 : 0], { async: true });
    const rate = sound.start();
    if (rate > 0) module._kp_set_sample_rate(rate);
    finished
      .then((status) => {
        exitStatus = status;
        state = 'ended';
        watchKeys();  // nothing is due for a machine that has ended
        if (options.kiosk) leaveKiosk();
        coverText('');
        endLine.hidden = false;
      })
      .catch((error) => {
        state = 'ended';
        exitStatus = 1;
        watchKeys();
        if (options.kiosk) leaveKiosk();
        addNotice(`The program stopped: ${error && error.message ? error.message : error}`);
        endLine.hidden = false;
      });
  }

  function gesture() {
    if (state !== 'start' && state !== 'ended') return false;
    endLine.hidden = true;
    startRun();
    return true;
  }

  addEventListener('keydown', (event) => {
    const browserKey = browserKeys.has(event.code);
    if (!module || (browserKey && !options.kiosk)) return;
    // Every key goes to the keyboard, running or not: it knows what is held when a run starts
    // (the key that starts it reaches the new machine neither then nor as it repeats).
    const outcome = keyDown(event);
    // The keys the toy uses neither scroll nor navigate; browser shortcuts (Ctrl+R) still work.
    if (browserKey || ((outcome & toyKey) && !event.ctrlKey && !event.metaKey)) event.preventDefault();
    if (state === 'running') {
      // Full screen left the browser's way comes back with the next key while the toy runs.
      if (event.code !== 'Escape' && event.isTrusted) enterKiosk(false);
      if (outcome & reachedMachine) {
        keyDownAt = event.timeStamp;
        keyDowns.push(event.timeStamp);
        if (keyDowns.length > 1000) keyDowns.shift();
        keyArrived();
      }
      return;
    }
    // In the kiosk mode ESC starts nothing: it is the parent's key, and a browser gives no
    // full screen for it.
    if (!event.repeat && !(options.kiosk && event.code === 'Escape') && !modifierKeys.has(event.code)) {
      if (gesture()) event.preventDefault();
    }
  }, true);

  addEventListener('keyup', (event) => {
    const browserKey = browserKeys.has(event.code);
    if (!module || (browserKey && !options.kiosk)) return;
    if (browserKey || (keyUp(event) & toyKey)) event.preventDefault();
  }, true);

  addEventListener('pointerdown', (event) => {
    // The controls and the card's link are the parent's, not the toy's.
    if (controls.contains(event.target) || (card.contains(event.target) && event.target.closest('a'))) return;
    if (gesture() || state !== 'running' || !module) return;  // the start gesture is not passed to the machine
    event.preventDefault();  // no text selected, no focus moved
    if (event.target instanceof Element) capture(event.target, event.pointerId);
    pointerDown(event);
  });
  addEventListener('blur', releaseAll);
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') releaseAll();
  });

  // ---- record: the run as a key script for the headless runner, saved as a download.

  function sessionText() {
    return module && options.record ? module.UTF8ToString(module._kp_session()) : '';
  }
  const saveButton = document.getElementById('save-session');
  saveButton.addEventListener('click', (event) => {
    event.currentTarget.blur();
    const text = sessionText();
    if (text === '') {
      addNotice('save session: nothing recorded yet; start the toy first');
      return;
    }
    const now = new Date();
    const two = (n) => String(n).padStart(2, '0');
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([text], { type: 'text/plain' }));
    link.download = `keyboard-practice-session-${now.getFullYear()}${two(now.getMonth() + 1)}${two(now.getDate())}-` +
      `${two(now.getHours())}${two(now.getMinutes())}${two(now.getSeconds())}.txt`;
    document.body.append(link);
    link.click();
    link.remove();
    // Kept a while: the browser reads the object in the background.
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  });

  // ---- For tests: a stable interface.

  window.keyboardPractice = {
    // null while the program runs (or before it starts), else its exit status.
    status: () => (state === 'ended' ? exitStatus : null),
    // Whether the program waits for a key with an empty key buffer and no note sounding, and
    // the keyboard holds back no release (nor a kiosk's ESC).
    idle: () => state === 'running' && module._kp_idle() === 1,
    // With ?trace: the service calls of the current run as JSON Lines, as --trace writes them.
    trace: () => (module && options.trace ? module.UTF8ToString(module._kp_trace()) : ''),
    // With ?record: the current (or last) run as a key script, as "save session" downloads it.
    session: sessionText,
    // 'loading', 'start', 'running' or 'ended'.
    state: () => state,
    // Measurements: ms from the start gesture to the first picture, and from each keydown to
    // the picture that followed it (the last 1000).
    // The page times of the last keydowns and of the starts of the runs of sound, as heard.
    timings: () => ({ firstFrameMs, keyToFrameMs: keyToFrame.slice(), keyDowns: keyDowns.slice(), soundStarts: soundStarts.slice() }),
    // The audio context's sample rate (0 without sound), and its state ('running',
    // 'suspended' in silence, 'none' without sound).
    sampleRate: () => (sound.context ? sound.context.sampleRate : 0),
    audioState: () => (sound.context ? sound.context.state : 'none'),
    // The WebAssembly module's memory in bytes.
    memoryBytes: () => (module ? module.HEAPU8.length : 0),
    // Shows a message over the screen as the page's own messages show (progress null: no
    // ring; durationMs null: until hidden), and hides it.
    showOverlay: (text, progress = null, durationMs = null) => showOverlay(text, { progress, durationMs }),
    hideOverlay: () => hideOverlay(),
    // Set to a function to see every block of samples handed to the audio worklet.
    soundTap: window.keyboardPractice ? window.keyboardPractice.soundTap : null,
  };

  // ---- What the options set on the page itself, once they are taken.

  function showOptions() {
    showNotices(notices);
    aspectBox.checked = options.aspect;
    // The kiosk mode keeps its full screen (no button to leave it), and of the controls only
    // the parent's end.
    document.getElementById('fullscreen').hidden = options.kiosk;
    controls.classList.toggle('kiosk', options.kiosk);
    endButton.textContent = options.kiosk ? words.endKiosk : words.end;
    muteBox.checked = options.mute;
    volumeSlider.value = String(options.volume);
    setDigitsAsKeypad(options['digits-as-keypad']);
    endLine.textContent = options.record ? words.playAgainRecord : words.playAgain;
    saveButton.hidden = !options.record;
    fit();
  }

  createKeyboardPractice({
    kpSleep: sleep,
    kpPresent: present,
    kpSound: (first, samples, newRun) => sound.play(first, samples, newRun),
  }).then((instance) => {
    module = instance;
    notices.unshift(...takeOptions());
    showOptions();
    drawOverlay();
    module._kp_keyboard_open(options['digits-as-keypad'] ? 1 : 0, options.kiosk ? 1 : 0);
    // With Shift held, a key goes by the legend of its place; the browser's layout map tells
    // the legends before the keys are first pressed (host::KeyText::Typed).
    if (navigator.keyboard && typeof navigator.keyboard.getLayoutMap === 'function') {
      navigator.keyboard.getLayoutMap().then((layout) => {
        for (const [code, legend] of layout) {
          putKeyText(code, legend);
          module._kp_key_legend();
        }
      }).catch(() => {});
    }
    state = 'start';
    coverText('');
    showCard();
  }).catch((error) => {
    coverText('');
    addNotice(`The toy cannot start in this browser: ${error && error.message ? error.message : error}`);
  });

  // ---- Offline and installed: served over http(s), a service worker keeps the site's files
  // (service-worker.js, written by the build), so that after one visit the page starts without
  // the network, and the manifest lets the browser install the page. Opened from disk, the page
  // names neither: a browser gives a file no worker, and refuses to read its manifest.

  if (location.protocol === 'https:' || location.protocol === 'http:') {
    const manifest = document.createElement('link');
    manifest.rel = 'manifest';
    manifest.href = 'manifest.webmanifest';
    document.head.append(manifest);
    // Without a worker (refused, or a browser without them) the page works online only.
    if ('serviceWorker' in navigator) navigator.serviceWorker.register('service-worker.js').catch(() => {});
  }
})();
