// ESLint checks only how the front end's modules import each other: each folder of ui/src
// imports from the folders its row in ui/src/README.md allows (by `import`, `export ... from`,
// `import()` or a type's `import("...")`), and no module takes part in an import cycle.
// Formatting is Prettier's job and types are tsc's.
import { readdirSync, readFileSync } from "node:fs";
import tsParser from "@typescript-eslint/parser";
import { createTypeScriptImportResolver } from "eslint-import-resolver-typescript";
import { importX } from "eslint-plugin-import-x";

const sourceRoot = "ui/src";
const edgesFile = `${sourceRoot}/README.md`;

/** Folders nest at most this deep below a top folder; deeper files would go unchecked. */
const maxFolderDepth = 6;

/**
 * The allowed edges as the README's table writes them: each row's folder, in the order of
 * the rows, with the folders named in its last column. A row may name only folders above it,
 * so the edges can never form a cycle.
 */
function readEdges() {
  const rows = new Map();
  for (const line of readFileSync(edgesFile, "utf8").split("\n")) {
    const cells = line.split("|").slice(1, -1);
    const folder = /^\s*`([\w-]+)`\s*$/.exec(cells[0] ?? "")?.[1];
    if (folder === undefined) continue;
    const allowed = [...(cells.at(-1) ?? "").matchAll(/`([\w-]+)`/g)].map((m) => m[1]);
    for (const target of allowed) {
      if (!rows.has(target)) {
        throw new Error(`${edgesFile}: "${folder}" names "${target}", which has no row above it`);
      }
    }
    rows.set(folder, allowed);
  }
  const folders = readdirSync(sourceRoot, { withFileTypes: true }).filter((e) => e.isDirectory());
  for (const { name } of folders) {
    if (!rows.has(name)) throw new Error(`${edgesFile}: the folder "${name}" has no row`);
  }
  return rows;
}

/** The text of a module name written as a plain string, or nothing when it is computed. */
function plainText(node) {
  if (node?.type === "Literal" && typeof node.value === "string") return node.value;
  if (node?.type === "TemplateLiteral" && node.expressions.length === 0) {
    return node.quasis[0].value.cooked ?? undefined;
  }
  return undefined;
}

/**
 * The folder edges for the imports `no-restricted-imports` does not see: `import("...")` in
 * code and in types. A computed module name is refused, since no edge could be checked on it.
 */
const edgeRule = {
  meta: {
    type: "problem",
    schema: [
      {
        type: "object",
        properties: { regex: { type: "string" }, message: { type: "string" } },
        additionalProperties: false,
      },
    ],
  },
  create(context) {
    const { regex, message } = context.options[0];
    const forbidden = new RegExp(regex);
    const check = (node, source) => {
      const name = plainText(source);
      if (name === undefined) {
        context.report({ node, message: "name the imported module in plain text" });
      } else if (forbidden.test(name)) {
        context.report({ node, message });
      }
    };
    return {
      ImportExpression: (node) => check(node, node.source),
      TSImportType: (node) => check(node, node.argument?.literal ?? node.source ?? node.argument),
    };
  },
};

const folderEdges = { rules: { "dynamic-import": edgeRule } };

const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

/** One block per folder and depth: a relative import climbing to a folder it may not use. */
function folderEdgeBlocks(edges) {
  const blocks = [];
  for (const [folder, allowed] of edges) {
    const forbidden = [...edges.keys()].filter((f) => f !== folder && !allowed.includes(f));
    if (forbidden.length === 0) continue;
    const message = `${folder}/ may import only from ${allowed.join(", ") || "itself"} (see ${edgesFile})`;
    for (let depth = 0; depth <= maxFolderDepth; depth++) {
      const climb = "\\.\\./".repeat(depth + 1);
      const targets = forbidden.map(escape).join("|");
      const regex = `^${climb}(${targets})(/|$)`;
      blocks.push({
        files: [`${sourceRoot}/${folder}/${"*/".repeat(depth)}*.ts`],
        rules: {
          "no-restricted-imports": ["error", { patterns: [{ regex, message }] }],
          "folder-edges/dynamic-import": ["error", { regex, message }],
        },
      });
    }
  }
  return blocks;
}

export default [
  {
    files: [`${sourceRoot}/**/*.ts`],
    languageOptions: { parser: tsParser, ecmaVersion: "latest", sourceType: "module" },
    plugins: { "import-x": importX, "folder-edges": folderEdges },
    settings: {
      // Without these the plug-in skips TypeScript modules when it follows imports.
      "import-x/extensions": [".ts"],
      "import-x/parsers": { "@typescript-eslint/parser": [".ts"] },
      "import-x/resolver-next": [createTypeScriptImportResolver({ project: "tsconfig.json" })],
    },
    linterOptions: { reportUnusedDisableDirectives: "error" },
    rules: { "import-x/no-cycle": "error" },
  },
  ...folderEdgeBlocks(readEdges()),
];
