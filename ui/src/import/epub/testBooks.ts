// Small EPUB books built in tests: two chapters, a navigation document, a stylesheet and a
// cover, each part replaceable.
import { strToU8, zipSync, type Zippable } from "fflate";

const container = `<?xml version="1.0"?><container><rootfiles>
  <rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/>
</rootfiles></container>`;

export const chapterFile = (body: string) =>
  `<?xml version="1.0"?><html xmlns="http://www.w3.org/1999/xhtml"><body>${body}</body></html>`;

export interface BookParts {
  manifest?: string;
  spine?: string;
  metadata?: string;
  files?: Record<string, string | Uint8Array | [Uint8Array, { level: 0 }]>;
  withContainer?: boolean;
}

/** A small EPUB: two chapters, a navigation document and a cover unless told otherwise. */
export function epub(parts: BookParts = {}): Uint8Array {
  const manifest =
    parts.manifest ??
    `<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>
     <item id="c1" href="Text/one.xhtml" media-type="application/xhtml+xml"/>
     <item id="c2" href="Text/two.xhtml" media-type="application/xhtml+xml"/>
     <item id="css" href="style.css" media-type="text/css"/>
     <item id="img" href="Images/cover.jpg" media-type="image/jpeg" properties="cover-image"/>`;
  const opf = `<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf">
    <metadata xmlns:dc="http://purl.org/dc/elements/1.1/">
      ${parts.metadata ?? "<dc:title> The  Book </dc:title><dc:creator>Ann Author</dc:creator><dc:language>en</dc:language>"}
    </metadata>
    <manifest>${manifest}</manifest>
    <spine>${parts.spine ?? '<itemref idref="c1"/><itemref idref="c2"/>'}</spine></package>`;
  const files: Zippable = {
    mimetype: strToU8("application/epub+zip"),
    "OEBPS/content.opf": strToU8(opf),
    "OEBPS/nav.xhtml": strToU8(
      chapterFile(`<nav epub:type="landmarks"><ol><li><a href="Text/two.xhtml">L</a></li></ol></nav>
        <nav epub:type="toc"><ol>
          <li><a href="Text/one.xhtml">One</a><ol><li><a href="Text/one.xhtml#mid">Middle</a></li></ol></li>
          <li><span></span><ol><li><a href="Text/two.xhtml">Two</a></li></ol></li>
          <li><a href="Text/missing.xhtml">Gone</a></li>
        </ol></nav>`),
    ),
    "OEBPS/Text/one.xhtml": strToU8(
      chapterFile(`<p>${"alpha ".repeat(50)}</p><p id="mid">${"beta ".repeat(50)}</p>`),
    ),
    "OEBPS/Text/two.xhtml": strToU8(chapterFile(`<p class="it">${"gamma ".repeat(60)}</p>`)),
    "OEBPS/style.css": strToU8(".it { font-style: italic }"),
    "OEBPS/Images/cover.jpg": new Uint8Array([0xff, 0xd8, 0xff, 0xe0, 1, 2, 3]),
  };
  if (parts.withContainer !== false) files["META-INF/container.xml"] = strToU8(container);
  for (const [name, content] of Object.entries(parts.files ?? {})) {
    files[name] = typeof content === "string" ? strToU8(content) : content;
  }
  return zipSync(files);
}
