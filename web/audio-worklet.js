// The beeper's audio worklet. The page loads this script as a plain script and hands the
// function's source to audioWorklet.addModule() as a blob, which works from a server and
// from a file opened straight from disk alike.
//
// The page sends blocks of samples at the context's rate, each tagged with its sample index
// on the machine's timeline. Within a run of sound (a jingle, its rests included) every block
// plays at a fixed offset from the machine's timeline, so notes keep their exact lengths and
// follow each other with no gap; the first block after a silence (or after everything sent
// was played) fixes the offset anew, a short lead ahead of the frame now playing.
/* exported keyboardPracticeWorklet */
function keyboardPracticeWorklet() {
  const maxBlocks = 512;  // about 40 s of sound
  class BeeperProcessor extends AudioWorkletProcessor {
    constructor(options) {
      super();
      this.lead = options.processorOptions.leadFrames;
      this.blocks = [];     // {first, data, newRun}, in order
      this.offset = null;   // output frame = machine sample + offset
      this.consumed = 0;    // blocks played out
      this.port.onmessage = (event) => {
        this.blocks.push(event.data);
        // A context that the browser keeps from running would otherwise collect every note.
        if (this.blocks.length > maxBlocks) {
          this.blocks.shift();
          ++this.consumed;
        }
      };
    }

    process(inputs, outputs) {
      const out = outputs[0][0];
      out.fill(0);
      const start = currentFrame;
      const end = start + out.length;
      let played = false;
      while (this.blocks.length > 0) {
        const block = this.blocks[0];
        if (block.newRun || this.offset === null) {
          this.offset = start + this.lead - block.first;
          block.newRun = false;
          this.port.postMessage({ runStartsAt: start + this.lead });
        }
        const from = block.first + this.offset;
        const to = from + block.data.length;
        if (from >= end) break;
        const copyFrom = Math.max(from, start);
        const copyTo = Math.min(to, end);
        for (let frame = copyFrom; frame < copyTo; ++frame) out[frame - start] = block.data[frame - from];
        played = true;
        if (to > end) break;
        this.blocks.shift();
        ++this.consumed;
      }
      if (!played && this.blocks.length === 0 && this.reported !== this.consumed) {
        // Everything sent has been played: the page may suspend the context, and the
        // next block, whenever it comes, starts a run of its own.
        this.reported = this.consumed;
        this.offset = null;
        this.port.postMessage({ drained: this.consumed });
      }
      return true;
    }
  }
  registerProcessor('keyboard-practice-beeper', BeeperProcessor);
}
