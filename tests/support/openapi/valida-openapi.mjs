// Checks the server's OpenAPI document the way a program written against it
// would read it:
//  1. the document against the OpenAPI 3.1 schema, with every $ref resolved
//     (@seriousme/openapi-schema-validator);
//  2. every Schema Object in it against the JSON Schema 2020-12 meta-schema
//     (Ajv), which the OpenAPI schema leaves unchecked;
//  3. with a second file {"validi": {Name: [instances]}, "invalidi": {...}},
//     each instance against components/schemas/Name: the valid ones must
//     pass, the invalid ones must fail.
// Usage: node valida-openapi.mjs DOCUMENT [INSTANCES]. Exit 0 when all
// holds; otherwise what failed on standard output, and exit 1.
import { readFileSync } from "node:fs";
import { exit } from "node:process";
import { Validator } from "@seriousme/openapi-schema-validator";
import Ajv2020 from "ajv/dist/2020.js";

const [documento, istanze] = process.argv.slice(2);
if (!documento) {
	console.log("usage: node valida-openapi.mjs DOCUMENT [INSTANCES]");
	exit(2);
}

const errori = [];
const validator = new Validator();
const esito = await validator.validate(documento);
if (!esito.valid) errori.push({ openapi: esito.errors });
else if (validator.version !== "3.1") errori.push({ openapi: `version ${validator.specificationVersion}, not 3.1` });

const doc = JSON.parse(readFileSync(documento, "utf-8"));
const ajv = new Ajv2020({ strict: false, allErrors: true });

function controllaSchema(schema, dove) {
	if (!ajv.validateSchema(schema)) errori.push({ schema: dove, errori: ajv.errors });
}
function controllaContenuto(contenuto, dove) {
	for (const [tipo, media] of Object.entries(contenuto ?? {}))
		if (media.schema !== undefined) controllaSchema(media.schema, `${dove}/content/${tipo}`);
}
for (const [nome, schema] of Object.entries(doc.components?.schemas ?? {}))
	controllaSchema(schema, `#/components/schemas/${nome}`);
for (const [nome, risposta] of Object.entries(doc.components?.responses ?? {}))
	controllaContenuto(risposta.content, `#/components/responses/${nome}`);
for (const [percorso, voce] of Object.entries(doc.paths ?? {})) {
	for (const [metodo, operazione] of Object.entries(voce)) {
		const dove = `${percorso} ${metodo}`;
		controllaContenuto(operazione.requestBody?.content, `${dove} requestBody`);
		for (const [codice, risposta] of Object.entries(operazione.responses ?? {}))
			controllaContenuto(risposta.content, `${dove} ${codice}`);
	}
}

if (istanze && errori.length === 0) {
	// The document is the base of its own references ("#/components/...").
	ajv.addSchema(doc, "urn:quarzel:openapi");
	const { validi = {}, invalidi = {} } = JSON.parse(readFileSync(istanze, "utf-8"));
	const prova = (nome, istanza, atteso) => {
		const valida = ajv.compile({ $ref: `urn:quarzel:openapi#/components/schemas/${nome}` });
		if (valida(istanza) !== atteso)
			errori.push({ record: nome, istanza, atteso: atteso ? "valid" : "invalid", errori: valida.errors });
	};
	for (const [nome, elenco] of Object.entries(validi)) for (const i of elenco) prova(nome, i, true);
	for (const [nome, elenco] of Object.entries(invalidi)) for (const i of elenco) prova(nome, i, false);
}

if (errori.length > 0) {
	console.log(JSON.stringify(errori, null, 2));
	exit(1);
}
console.log("valid OpenAPI 3.1");
