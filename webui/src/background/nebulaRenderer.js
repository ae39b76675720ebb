// The nebula's WebGL2 side: programs, the full-screen triangle, and two 320 x 240 dye textures of
// 10 bits per colour used in turn as source and target. Setup failures throw with their reason.
import { advectionShader, displayShader, vertexShader } from './nebulaShaders.js';

export const simulationSize = [320, 240];

/** A failure to build the renderer: in its programs ("setup") or its dye textures ("targets"). */
export class NebulaSetupError extends Error {
  constructor(stage, message) {
    super(message);
    this.stage = stage;
  }
}

const setupFailure = (message) => new NebulaSetupError('setup', message);
const targetFailure = (message) => new NebulaSetupError('targets', message);

function compile(gl, type, source) {
  const shader = gl.createShader(type);
  if (!shader) throw setupFailure('createShader failed');
  gl.shaderSource(shader, source);
  gl.compileShader(shader);
  if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) throw setupFailure(`Shader compile failed: ${gl.getShaderInfoLog(shader)}`);
  return shader;
}

function link(gl, fragmentSource) {
  const program = gl.createProgram();
  if (!program) throw setupFailure('createProgram failed');
  gl.attachShader(program, compile(gl, gl.VERTEX_SHADER, vertexShader));
  gl.attachShader(program, compile(gl, gl.FRAGMENT_SHADER, fragmentSource));
  gl.bindAttribLocation(program, 0, 'aPosition');
  gl.linkProgram(program);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) throw setupFailure(`Program link failed: ${gl.getProgramInfoLog(program)}`);
  const uniforms = {};
  const count = gl.getProgramParameter(program, gl.ACTIVE_UNIFORMS);
  for (let i = 0; i < count; ++i) {
    const name = gl.getActiveUniform(program, i).name.replace(/\[0\]$/, '');
    uniforms[name] = gl.getUniformLocation(program, name);
  }
  return { program, uniforms };
}

function dyeTarget(gl) {
  const [width, height] = simulationSize;
  const texture = gl.createTexture();
  if (!texture) throw targetFailure('createTexture failed');
  gl.bindTexture(gl.TEXTURE_2D, texture);
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGB10_A2, width, height, 0, gl.RGBA, gl.UNSIGNED_INT_2_10_10_10_REV, null);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
  const framebuffer = gl.createFramebuffer();
  if (!framebuffer) throw targetFailure('createFramebuffer failed');
  gl.bindFramebuffer(gl.FRAMEBUFFER, framebuffer);
  gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, texture, 0);
  if (gl.checkFramebufferStatus(gl.FRAMEBUFFER) !== gl.FRAMEBUFFER_COMPLETE) throw targetFailure('FBO incomplete');
  gl.clearColor(0, 0, 0, 1);
  gl.clear(gl.COLOR_BUFFER_BIT);
  gl.bindFramebuffer(gl.FRAMEBUFFER, null);
  return { texture, framebuffer };
}

/** Builds the renderer; throws a NebulaSetupError when the context cannot give what it needs. */
export function createNebulaRenderer(gl) {
  const advection = link(gl, advectionShader);
  const display = link(gl, displayShader);
  const triangle = gl.createBuffer();
  if (!triangle) throw setupFailure('createBuffer failed');
  gl.bindBuffer(gl.ARRAY_BUFFER, triangle);
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 3, -1, -1, 3]), gl.STATIC_DRAW);
  gl.enableVertexAttribArray(0);
  gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);

  const targets = [dyeTarget(gl), dyeTarget(gl)];
  gl.disable(gl.BLEND);
  gl.disable(gl.DEPTH_TEST);
  let source = 0;

  return {
    /** Advects into the target texture, shows it on the canvas, then swaps source and target. */
    draw({ width, height, seconds, t, motion, levels, cell }) {
      const from = targets[source];
      const to = targets[1 - source];

      gl.useProgram(advection.program);
      gl.bindFramebuffer(gl.FRAMEBUFFER, to.framebuffer);
      gl.viewport(0, 0, simulationSize[0], simulationSize[1]);
      gl.activeTexture(gl.TEXTURE0);
      gl.bindTexture(gl.TEXTURE_2D, from.texture);
      const a = advection.uniforms;
      gl.uniform1i(a.uSource, 0);
      gl.uniform1f(a.uSeconds, seconds);
      gl.uniform1f(a.uT, t);
      gl.uniform1f(a.uBass, motion.bass);
      gl.uniform2f(a.uVortex, motion.vortex[0], motion.vortex[1]);
      gl.uniform1f(a.uVortexAmplitude, motion.vortexAmplitude);
      gl.uniform1fv(a.uBands, motion.bands);
      gl.drawArrays(gl.TRIANGLES, 0, 3);

      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
      gl.viewport(0, 0, width, height);
      gl.clearColor(0, 0, 0, 0);
      gl.clear(gl.COLOR_BUFFER_BIT);
      gl.useProgram(display.program);
      gl.bindTexture(gl.TEXTURE_2D, to.texture);
      const d = display.uniforms;
      gl.uniform1i(d.uDye, 0);
      gl.uniform1f(d.uHigh, motion.high);
      gl.uniform1f(d.uDerez, motion.derez);
      gl.uniform1f(d.uLevels, levels);
      gl.uniform1f(d.uCell, cell);
      gl.drawArrays(gl.TRIANGLES, 0, 3);

      source = 1 - source;
    },
  };
}

/** Clears the canvas: all a renderer without its dye textures can do. */
export function clearCanvas(gl, width, height) {
  gl.bindFramebuffer(gl.FRAMEBUFFER, null);
  gl.viewport(0, 0, width, height);
  gl.clearColor(0, 0, 0, 0);
  gl.clear(gl.COLOR_BUFFER_BIT);
}
