// The beeper's output: plays the samples the game's page host sends (signed 16-bit at 48000 Hz,
// one message per batch of ticks), in order, after a short lead so a late batch never leaves a
// gap. With nothing queued it plays silence. Asked to, it keeps what it plays from then on and gives it for a check.
class BeeperOutput extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = [];        // Int16Array batches not played yet
    this.offset = 0;        // into queue[0]
    this.queued = 0;        // samples in the queue
    this.started = false;   // the lead has been reached since the queue last ran dry
    this.lead = 1024;       // samples queued before playing starts (about 21 ms)
    this.most = 48000;      // a queue longer than a second drops its oldest samples
    this.capture = null;
    this.port.onmessage = (event) => {
      const message = event.data;
      if (message.samples) {
        this.queue.push(message.samples);
        this.queued += message.samples.length;
        while (this.queued > this.most && this.queue.length > 1) {
          this.queued -= this.queue[0].length - this.offset;
          this.queue.shift();
          this.offset = 0;
        }
      } else if (message.capture === 'start') {
        this.capture = [];
      } else if (message.capture === 'take') {
        this.port.postMessage({ captured: Int16Array.from(this.capture || []) });
      }
    };
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    if (!this.started && this.queued >= this.lead) this.started = true;
    for (let i = 0; i < out.length; i++) {
      let sample = 0;
      if (this.started && this.queued > 0) {
        const batch = this.queue[0];
        sample = batch[this.offset++];
        this.queued--;
        if (this.offset >= batch.length) {
          this.queue.shift();
          this.offset = 0;
        }
        if (this.capture) this.capture.push(sample);
      } else {
        this.started = false;
      }
      out[i] = sample / 32768;
    }
    for (let channel = 1; channel < outputs[0].length; channel++) outputs[0][channel].set(out);
    return true;
  }
}

registerProcessor('meridoka-beeper', BeeperOutput);
