// The nebula's two passes: advection of the dye by a curl-noise flow and a vortex, with fresh dye
// injected by band level; and the display of the dye, with the retro dither.

export const vertexShader = `#version 300 es
in vec2 aPosition;
out vec2 vUv;
void main() {
  vUv = aPosition * 0.5 + 0.5;
  gl_Position = vec4(aPosition, 0.0, 1.0);
}`;

export const advectionShader = `#version 300 es
precision highp float;
in vec2 vUv;
out vec4 outDye;
uniform sampler2D uSource;
uniform float uSeconds;
uniform float uT;
uniform float uBass;
uniform vec2 uVortex;
uniform float uVortexAmplitude;
uniform float uBands[12];

float hash(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }

float noise(vec2 p) {
  vec2 i = floor(p);
  vec2 f = fract(p);
  vec2 u = f * f * (3.0 - 2.0 * f);
  return mix(mix(hash(i), hash(i + vec2(1.0, 0.0)), u.x), mix(hash(i + vec2(0.0, 1.0)), hash(i + vec2(1.0, 1.0)), u.x), u.y);
}

float fbm(vec2 p) {
  float value = 0.0;
  float amplitude = 0.5;
  for (int i = 0; i < 4; ++i) {
    value += amplitude * noise(p);
    p *= 2.0;
    amplitude *= 0.5;
  }
  return value;
}

vec2 curl(vec2 p) {
  const float e = 0.01;
  float dy = fbm(p + vec2(0.0, e)) - fbm(p - vec2(0.0, e));
  float dx = fbm(p + vec2(e, 0.0)) - fbm(p - vec2(e, 0.0));
  return vec2(dy, -dx) / (2.0 * e);
}

void main() {
  vec2 uv = vUv;
  vec2 flow = curl(2.0 * uv + vec2(0.0, 0.03 * uSeconds));
  vec2 r = uv - uVortex;
  float d = length(r) + 0.0001;
  flow += uVortexAmplitude * vec2(-r.y, r.x) / d * exp(-30.0 * d * d);

  float dt = (0.0016 + 0.0026 * uBass) * uT;
  vec3 dye = texture(uSource, uv - flow * dt).rgb * 2.0 * pow(0.983, uT);

  int band = int(floor(12.0 * clamp(uv.y, 0.0, 0.999)));
  float energy = max(uBands[band], 0.06);
  float mask = smoothstep(0.45, 0.92, fbm(6.0 * uv + 0.05 * uSeconds));
  vec3 colour = mix(vec3(0.247, 0.561, 0.600), vec3(0.961, 0.953, 0.878), clamp(uv.y, 0.0, 1.0));
  dye += colour * energy * mask * 1.5 * uT * 0.8;

  outDye = vec4(min(dye, vec3(2.0)) * 0.5, 1.0);
}`;

export const displayShader = `#version 300 es
precision highp float;
in vec2 vUv;
out vec4 outColour;
uniform sampler2D uDye;
uniform float uHigh;
uniform float uDerez;
uniform float uLevels;
uniform float uCell;

const int bayer[16] = int[16](0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5);

void main() {
  vec3 dye = texture(uDye, vUv).rgb * 2.0;
  float lum = dot(dye, vec3(0.333));
  float alpha = clamp(1.2 * lum, 0.0, 1.0) * (0.85 + 0.3 * uHigh);
  vec4 result = vec4(dye * (0.9 + 0.4 * uHigh), alpha);
  if (uDerez > 0.003) {
    ivec2 cell = ivec2(floor(gl_FragCoord.xy / uCell));
    float threshold = (float(bayer[(cell.y % 4) * 4 + cell.x % 4]) + 0.5) / 16.0;
    result = floor(result * uLevels + threshold) / uLevels;
  }
  outColour = result;
}`;
