// Makes the small made-up x4 network the super-resolution tests run in place of the real weights:
// the same Keras layer kinds as the shipped model (3 x 3 convolutions, ReLU, concatenation, a sum,
// nearest-neighbour upsampling by four), saved in the same TensorFlow.js layers-model format, and
// its output on a small picture computed by the pure JavaScript CPU backend of the pinned
// @tensorflow/tfjs 4.22.0 (fetched by scripts/install-deps.sh). Writes, under
// tests/media/fixtures/tiny-upscaler/: model.json, group1-shard1of1.bin and golden.json (the input
// picture and the expected output, channels last, rows from the top).
//
// Usage: node scripts/tiny-upscaler.mjs [package cache folder]
import { writeFileSync, mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { homedir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const repository = join(dirname(fileURLToPath(import.meta.url)), '..');
const cache = process.argv[2] || process.env.ULV_PACKAGE_CACHE
  || join(process.env.XDG_CACHE_HOME || join(homedir(), '.cache'), 'ulv-fotos', 'packages');
const output = join(repository, 'tests', 'media', 'fixtures', 'tiny-upscaler');

// The bundle's Node platform reads its helpers with require().
globalThis.require = createRequire(import.meta.url);
const tf = await import(pathToFileURL(join(cache, 'tensorflow-tfjs-4.22.0', 'dist', 'tf.fesm.js')).href);
await tf.setBackend('cpu');
await tf.ready();

// Reproducible weights small enough that the output stays near the picture's range.
let seed = 20240611;
function random(count, spread) {
  const values = new Float32Array(count);
  for (let i = 0; i < count; ++i) {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    values[i] = ((seed / 2147483648) * 2 - 1) * spread;
  }
  return values;
}

const input = tf.input({ shape: [null, null, 3], name: 'LR' });
const conv = (name, filters, size, activation) => tf.layers.conv2d({
  name, filters, kernelSize: size, padding: 'same', activation, useBias: true,
});
const first = conv('conv_first', 6, 3, 'linear').apply(input);
const relu = tf.layers.activation({ activation: 'relu', name: 'relu_1' }).apply(first);
const second = conv('conv_second', 6, 3, 'relu').apply(relu);
const joined = tf.layers.concatenate({ name: 'join', axis: -1 }).apply([relu, second]);
const squeezed = conv('conv_squeeze', 6, 1, 'linear').apply(joined);
const summed = tf.layers.add({ name: 'sum' }).apply([first, squeezed]);
const enlarged = tf.layers.upSampling2d({ name: 'UPsample', size: [4, 4], interpolation: 'nearest' }).apply(summed);
const result = conv('SR', 3, 3, 'linear').apply(enlarged);
const model = tf.model({ inputs: input, outputs: result, name: 'tiny_upscaler' });

for (const layer of model.layers) {
  const weights = layer.getWeights();
  if (weights.length === 0) continue;
  layer.setWeights(weights.map((w, i) => tf.tensor(random(w.size, i === 0 ? 0.25 : 0.05), w.shape)));
}

// Saved like the shipped model: the topology under "model_config", one shard beside model.json.
let artifacts;
await model.save(tf.io.withSaveHandler(async (a) => { artifacts = a; return { modelArtifactsInfo: { dateSaved: new Date(), modelTopologyType: 'JSON' } }; }));
mkdirSync(output, { recursive: true });
const shard = 'group1-shard1of1.bin';
writeFileSync(join(output, shard), Buffer.from(artifacts.weightData));
writeFileSync(join(output, 'model.json'), JSON.stringify({
  format: 'layers-model',
  generatedBy: 'scripts/tiny-upscaler.mjs',
  modelTopology: { keras_version: 'tfjs-layers', backend: 'tensor_flow.js', model_config: artifacts.modelTopology },
  weightsManifest: [{ paths: [shard], weights: artifacts.weightSpecs }],
}));

// A picture with a gradient, a hard edge and a bright dot, in the 0 to 1 range the network takes.
const height = 10;
const width = 12;
const picture = new Float32Array(height * width * 3);
for (let y = 0; y < height; ++y) {
  for (let x = 0; x < width; ++x) {
    const base = (y * width + x) * 3;
    picture[base] = 0.1 + 0.06 * x;
    picture[base + 1] = x < 6 ? 0.2 : 0.8;
    picture[base + 2] = (x === 8 && y === 3) ? 1 : 0.05 * y;
  }
}
const golden = model.predict(tf.tensor(picture, [1, height, width, 3]));
const round = (values) => Array.from(values, (v) => Number(v.toPrecision(8)));
writeFileSync(join(output, 'golden.json'), JSON.stringify({
  height, width, scale: 4,
  input: round(picture),
  output: round(await golden.data()),
}) + '\n');
console.log(`Wrote the tiny network and its output into ${output}`);
