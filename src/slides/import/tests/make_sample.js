// Writes the import tests' fixture with an office library: two dark slides,
// a bold title holding "&" and "<b>", bullets on two levels, a red box,
// speaker notes, a 2 x 2 table, a bar chart with its workbook, one picture
// used twice, and links to https: and javascript:.
// Usage: NODE_PATH=<folder with pptxgenjs> node make_sample.js OUT.pptx
const PptxGenJS = require("pptxgenjs");

const dot =
  "image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR42mP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC";
const pres = new PptxGenJS();
pres.layout = "LAYOUT_WIDE";

const first = pres.addSlide();
first.background = { color: "1F3864" };
first.addText("Q3 & <b> review", {
  x: 0.5, y: 0.4, w: 12.3, h: 1.2, fontFace: "Calibri", fontSize: 40, bold: true, color: "FFFFFF",
});
first.addText(
  [
    { text: "Revenue grew", options: { bullet: true, indentLevel: 0, breakLine: true } },
    { text: "in every region", options: { bullet: true, indentLevel: 1, breakLine: true } },
    { text: "Read the report", options: { hyperlink: { url: "https://example.com/report" }, breakLine: true } },
    { text: "Do not run this", options: { hyperlink: { url: "javascript:alert(1)" } } },
  ],
  { x: 0.5, y: 1.8, w: 7, h: 3, color: "FFFFFF", fontSize: 24, fontFace: "Calibri" },
);
first.addShape(pres.shapes.RECTANGLE, { x: 9, y: 5, w: 2, h: 1, fill: { color: "FF0000" } });
first.addImage({ data: dot, x: 9, y: 2, w: 1, h: 1 });
first.addNotes("Intro\nNext steps");

const second = pres.addSlide();
second.background = { color: "1F3864" };
second.addText("Numbers", { x: 0.5, y: 0.4, w: 12.3, h: 1.2, fontSize: 40, bold: true, color: "FFFFFF" });
second.addTable(
  [
    [{ text: "Region" }, { text: "Sales" }],
    [{ text: "North" }, { text: "12" }],
  ],
  { x: 0.5, y: 1.8, w: 6, color: "FFFFFF", fontSize: 20 },
);
second.addChart(
  pres.charts.BAR,
  [
    { name: "2024", labels: ["North", "South"], values: [12, 7.5] },
    { name: "2025", labels: ["North", "South"], values: [14, 9] },
  ],
  { x: 7, y: 1.8, w: 5.5, h: 4, barDir: "col" },
);
second.addImage({ data: dot, x: 0.2, y: 6.5, w: 0.5, h: 0.5 });

pres.writeFile({ fileName: process.argv[2] }).catch((error) => {
  console.error(error);
  process.exit(1);
});
