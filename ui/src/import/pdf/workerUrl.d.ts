// The bundler builds the module of a "?worker&url" import as a worker script of its own (with
// everything it imports) and turns the import into the address of the file it emits.
declare module "*?worker&url" {
  const url: string;
  export default url;
}
