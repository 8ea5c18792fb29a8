// The bundler turns a "?url" import into the address of the file it emits under /assets/.
declare module "pdfjs-dist/legacy/build/pdf.worker.min.mjs?url" {
  const url: string;
  export default url;
}
