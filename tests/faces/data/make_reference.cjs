// Computes the reference descriptors of aligned 150 × 150 face chips with
// @vladmandic/face-api 1.7.15 on TensorFlow.js's pure JavaScript CPU backend.
//   node make_reference.cjs <face-api package folder> <chip.rgb>...
// Each chip is raw RGB bytes, 150 × 150 × 3 (the PNG fixtures beside this file,
// decoded). Prints one JSON list per chip: reference_descriptors.json.
const fs = require('fs');
const path = require('path');

async function main() {
  const [pkg, ...chips] = process.argv.slice(2);
  const faceapi = require(path.resolve(pkg, 'dist/face-api.node-wasm.js'));
  const tf = faceapi.tf;
  await tf.setBackend('cpu');
  await tf.ready();
  const manifest = JSON.parse(fs.readFileSync(path.join(pkg, 'model/face_recognition_model-weights_manifest.json')));
  const bin = fs.readFileSync(path.join(pkg, 'model/face_recognition_model.bin'));
  const buffer = bin.buffer.slice(bin.byteOffset, bin.byteOffset + bin.byteLength);
  const net = new faceapi.FaceRecognitionNet();
  net.loadFromWeightMap(tf.io.decodeWeights(buffer, manifest[0].weights));
  for (const chip of chips) {
    const bytes = fs.readFileSync(chip);
    const input = tf.tensor3d(Int32Array.from(bytes), [150, 150, 3], 'int32');
    const descriptor = await net.computeFaceDescriptor(input);
    console.log(JSON.stringify(Array.from(descriptor)));
  }
  console.error('backend', tf.getBackend());
}
main();
