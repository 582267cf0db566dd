// Reads a LAS file with las-js and prints what it read as JSON: the curve mnemonics, the curves'
// units and descriptions, the ~WELL values, the ~OTHER text and the data rows.
const { Las } = require('las-js');

async function main() {
  const las = new Las(process.argv[2]);
  const out = {
    version: await las.version(),
    wrap: await las.wrap(),
    header: await las.header(),
    curves: await las.curveParams(),
    well: await las.wellParams(),
    other: await las.other(),
    data: await las.data(),
  };
  process.stdout.write(JSON.stringify(out));
}

main().catch((e) => {
  process.stderr.write(String(e && e.stack ? e.stack : e) + '\n');
  process.exit(1);
});
