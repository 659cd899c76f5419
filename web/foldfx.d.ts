// Types of foldfx.mjs: the fold transition in WebAssembly.

/** A side of the rectangle. */
export type Side = 'top' | 'right' | 'bottom' | 'left';

/** How the shade side relates to the fold side. */
export type ShadeMode = 'same' | 'opposite' | 'adjacent';

/** How a picture of another size is made to match: the tools' stretch, contain and cover. */
export type Fit = 'stretch' | 'contain' | 'cover';

/** A parameter string as the plug-in reads it. */
export interface Params {
  /** This half of the rectangle folds first. */
  fold: Side;
  shade: Side;
  /** The rectangle, in pixels from the picture's top-left corner. */
  left: number;
  top: number;
  width: number;
  height: number;
  /** Follows from fold and shade; ignored when the object is passed back in. */
  mode: ShadeMode;
}

/**
 * RGBA pixels, 4 bytes a pixel, rows top-down without padding: an ImageData, or in Node any
 * object of this shape. Width and height are whole Numbers; data holds exactly width * height * 4
 * bytes. Alpha is ignored on input and 255 on output.
 */
export interface Picture {
  readonly width: number;
  readonly height: number;
  readonly data: Uint8ClampedArray | Uint8Array;
}

/** A composed frame: an ImageData where the environment has one, else a plain Picture. */
export type Frame = ImageData | { width: number; height: number; data: Uint8ClampedArray };

export interface TransitionInput {
  /** The picture shown at t = 0. */
  from: Picture;
  /** The picture shown at t = duration; the same size as from. */
  to: Picture;
  /** A parameter string ("top,bottom,0,0,640,480") or the object parseParams gives. */
  params: string | Omit<Params, 'mode'> & { mode?: ShadeMode };
  /** Milliseconds, a whole number from 1 up. */
  duration: number;
}

export interface FrameInput extends TransitionInput {
  /** Elapsed milliseconds, a whole number in [0, duration]. */
  t: number;
}

export interface PlayOptions extends TransitionInput {
  /** The elapsed time the play starts from (0 unless given). */
  startAt?: number;
  /** Called after each frame is drawn, with its t. */
  onFrame?: (t: number) => void;
}

export interface GifInput extends TransitionInput {
  /** Frames a second, a whole number from 1 to 50 (25 unless given): GIF delays are hundredths. */
  fps?: number;
  /** Milliseconds the last frame (t = duration) stays before the animation loops (1000 unless given). */
  hold?: number;
}

export interface PlayResult {
  /** The t of the last frame drawn (the duration when the play ran to its end); -1 for none. */
  t: number;
  /** True when stop() (or dispose()) ended the play before its end. */
  stopped: boolean;
}

export interface PlayHandle {
  /** Settles when the play ends: after the frame at the duration, or on stop(). */
  readonly finished: Promise<PlayResult>;
  /** Ends the play; the canvas keeps the last frame drawn. */
  stop(): void;
}

export interface Transition {
  readonly width: number;
  readonly height: number;
  readonly duration: number;
  /** The frame at t; the pictures were read when the transition was made. */
  compose(t: number): Frame;
  /** The frame at t written into a picture of the transition's size, which is returned. */
  compose<P extends Picture>(t: number, into: P): P;
  /** Frees the transition's memory. */
  dispose(): void;
}

export interface Foldfx {
  /** The library's version, "MAJOR.MINOR.PATCH". */
  readonly version: string;
  /** Reads a parameter string with the plug-in's rules; any string reads as something. */
  parseParams(text: string): Params;
  /**
   * The frame at t. The last transition is kept, so frames of one pair of pictures allocate
   * memory once; dispose() frees it. Throws an Error for pictures of different sizes, a duration
   * that is not a whole number from 1 up, or a t outside [0, duration].
   */
  composeFrame(input: FrameInput): Frame;
  /** A transition of its own, for composing many frames of one pair of pictures. */
  transition(input: TransitionInput): Transition;
  /**
   * Plays the transition on the canvas on requestAnimationFrame by the page's clock: each new
   * elapsed millisecond gets a frame except exactly duration / 2, and the play always ends on the
   * frame at the duration. The canvas is given the pictures' size.
   */
  play(canvas: HTMLCanvasElement, options: PlayOptions): PlayHandle;
  /** The frame times a player at fps frames a second shows, by the plug-in's rule. */
  frameTimes(duration: number, fps: number): Int32Array;
  /**
   * The slots of a constant-rate stream (a video) at fps: t = round(k * 1000 / fps) while
   * t < duration, then duration; a slot on duration / 2, never drawn, shows the frame before.
   */
  constantRateTimes(duration: number, fps: number): Int32Array;
  /** The parameter string that folds the whole of a width x height picture. */
  defaultParams(width: number, height: number): string;
  /**
   * The transition as an animated GIF file, looping: the frames frameTimes(duration, fps) gives,
   * with foldfx-preview's palette, dither and delays.
   */
  encodeGif(input: GifInput): Uint8Array;
  /** The tools' built-in picture A or B, at any size (320 x 200 unless given). */
  defaultPicture(which?: 'A' | 'B', width?: number, height?: number): Frame;
  /** The picture fitted to width x height by the tools' rules (cover unless given). */
  fitPicture(picture: Picture, width: number, height: number, fit?: Fit): Frame;
  /**
   * Bytes of the module's memory now allocated: back to its value after loadFoldfx() once every
   * transition and play has ended and dispose() was called (for finding leaks).
   */
  memoryInUse(): number;
  /** Stops every play and frees all memory of the module; later calls throw. */
  dispose(): void;
}

/** Loads the WebAssembly module (embedded in the package; nothing else is fetched). */
export function loadFoldfx(): Promise<Foldfx>;
