// The record sheet's web page in Debian's Chromium against ntr-web and ntr-appserver on the
// demo data, compared with what ntr-host --batch writes for the same criteria.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { describe, test } from 'node:test';

import { build, operators } from './demosystem.mjs';
import { demoFixture, maria, mariaOverWholePeriod, wholePeriod } from './fixture.mjs';
import {
    fetchInPage, isVisible, messageBeside, openPage, outputButton, pickPatientByName, runOutput, setPeriod,
    signIn, signInAndWait, text, typeInto, value, waitForDownload,
} from './pagedriver.mjs';

const mariaConsultationDays = ['10/02/2024', '18/06/2025', '22/01/2026'];
const screenshots = process.env.NTR_SCREENSHOT_DIR;

const { system, privateWindow, signedInPage } = demoFixture({ esperaSaida: 0 }); // restarts need not wait for unfetched files

/** The batch's file of Maria's sheet over the whole period, in the format of extension. */
const batchFile = (extension) => system.batch(
    { filial: '0001', paciente: maria.code, ...wholePeriod, layout: 'NTR600' }, `lote.${extension}`);

// The sheet prints the moment it was made, which two runs never share.
const sheetText = (pdf) => execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' })
    .replace(/Emitido em \d\d\/\d\d\/\d{4} \d\d:\d\d:\d\d/g, 'Emitido em <momento>');

// Debian's interpreter, which has Debian's openpyxl, whatever python3 comes first on PATH.
const workbookCells = (xlsx) =>
    JSON.parse(execFileSync('/usr/bin/python3', [build.readXlsx, xlsx], { encoding: 'utf8' })).rows;

/** Whether context is down to the page's own tab within a few seconds (a tab closes late). */
async function leftWithOneTab(context) {
    for (let tries = 0; tries < 50; tries++) {
        if ((await context.pages()).length === 1)
            return true;
        await new Promise((resolve) => setTimeout(resolve, 100));
    }
    return false;
}

/** Resolves once the pick list has closed and the page has taken the user's choice. */
/**
 * Listens for the pick list's close and gives a wait for it. Await this before the key that
 * closes the list: puppeteer may send that key before an evaluate it has not awaited yet, and
 * a close heard by nobody would leave the wait hanging.
 */
async function watchPickListClose(page) {
    await page.evaluate(() => {
        window.pickListClosed = new Promise((resolve) => {
            document.getElementById('lista-codigos').addEventListener(
                'close', () => setTimeout(resolve, 0), { once: true });
        });
    });
    return () => page.evaluate(() => window.pickListClosed);
}

const controlRoles = new Set(['textbox', 'searchbox', 'combobox', 'button', 'radio', 'checkbox', 'link']);

/** The controls of an accessibility tree that a screen reader could not name. */
function unnamedControls(node) {
    const own = controlRoles.has(node.role) && !node.name?.trim() ? [node.role] : [];
    return own.concat(...(node.children ?? []).map(unnamedControls));
}

describe('the record sheet from a browser', () => {
    test('signs in, finds the patient by name and shows the sheet the batch writes', async () => {
        const { context, page } = await signedInPage('visualizar');
        assert.equal(await text(page, '#nome-operador'), `${operators.nutritionist.name} (NUTRI01)`);
        const branches = await page.$$eval('#filial option', (options) => options.map((o) => o.value));
        assert.deepEqual(branches, ['0001', '0002']);

        await pickPatientByName(page, 'maria', maria.name);
        assert.equal(await value(page, '#paciente'), maria.code);
        const from = await value(page, '#de');
        assert.ok(mariaConsultationDays.includes(from), `period starts on ${from}`);
        assert.equal(await value(page, '#ate'), from);

        await setPeriod(page, wholePeriod.de, wholePeriod.ate);
        await runOutput(page, 'Visualizar');
        // The sheet in the page: every page drawn, the focus at its head, no new tab.
        await page.waitForSelector('#visualizacao', { visible: true });
        assert.equal(await page.evaluate(() => document.activeElement.id), 'titulo-visualizacao');
        const url = await page.$eval('#abrir-pdf', (link) => link.href);
        const sheet = await fetchInPage(page, url);
        assert.equal(sheet.status, 200);
        assert.match(sheet.type, /^application\/pdf/);
        assert.doesNotMatch(sheet.disposition ?? '', /attachment/);
        const webPdf = system.file('web.pdf');
        fs.writeFileSync(webPdf, sheet.body);
        assert.equal(sheetText(webPdf), sheetText(batchFile('pdf')));
        const pageCount = Number(execFileSync('pdfinfo', [webPdf], { encoding: 'utf8' }).match(/^Pages:\s+(\d+)/m)[1]);
        // One picture a page; the first ones drawn at once, the rest as she scrolls to them.
        await page.waitForFunction((count) => {
            const images = [...document.querySelectorAll('#paginas img')];
            return images.length === count && images[0].complete && images[0].naturalWidth > 0;
        }, { polling: 100 }, pageCount);
        assert.equal(await text(page, '#paginas-visualizacao'), pageCount === 1 ? '1 página.' : `${pageCount} páginas.`);
        assert.equal(await page.$eval('#paginas img', (image) => image.alt), `Página 1 de ${pageCount}`);
        assert.equal((await context.pages()).length, 1);

        // "Imprimir" prints once every page is there.
        await page.evaluate(() => {
            window.print = () => {
                window.printedPages = [...document.querySelectorAll('#paginas img')]
                    .filter((image) => image.complete && image.naturalWidth > 0).length;
            };
        });
        await page.click('#imprimir');
        await page.waitForFunction(() => window.printedPages !== undefined);
        assert.equal(await page.evaluate(() => window.printedPages), pageCount);
        assert.deepEqual(page.problems, []);
    });

    test('downloads the spreadsheet with the cells the batch writes', async () => {
        const { context, page, downloads } = await signedInPage('planilha');
        await mariaOverWholePeriod(page);
        await runOutput(page, 'Planilha (XLSX)');
        const xlsx = await waitForDownload(downloads, '.xlsx');
        assert.deepEqual(workbookCells(xlsx), workbookCells(batchFile('xlsx')));
        // Named for what it holds, as the screen's Save As offers it; never her name.
        const now = new Date();
        const today = [now.getFullYear(), now.getMonth() + 1, now.getDate()]
            .map((part) => String(part).padStart(2, '0'))
            .join('-');
        assert.equal(path.basename(xlsx), `NTR600-${maria.code}-${today}.xlsx`);
        assert.ok(await leftWithOneTab(context), 'a download opens no tab');
    });

    test('restricts the sheet to the exams picked from the list', async () => {
        const { page, downloads } = await signedInPage('exames');
        await mariaOverWholePeriod(page);
        await page.click('fieldset[data-lista="exame"] input[value="lista"]');
        await page.click('fieldset[data-lista="exame"] .escolher');
        await page.waitForSelector('#lista-codigos[open]');
        const offered = await page.$$eval('#itens-lista input', (checks) => checks.map((check) => check.value));
        assert.deepEqual(offered, ['001', '003', '006']);
        await page.click('#itens-lista input[value="003"]');
        await page.click('#form-lista button[value="confirmar"]');
        await page.waitForFunction(() => document.querySelector('fieldset[data-lista="exame"] .escolhidos')
            .textContent === 'Escolhidos: 003.', { polling: 100 });
        await runOutput(page, 'CSV');
        const csv = await waitForDownload(downloads, '.csv');
        const batch = system.batch(
            { filial: '0001', paciente: maria.code, ...wholePeriod, layout: 'NTR600', exame: '003' }, 'exame-003.csv');
        assert.equal(fs.readFileSync(csv, 'utf8'), fs.readFileSync(batch, 'utf8'));
        assert.notEqual(fs.readFileSync(csv, 'utf8'), fs.readFileSync(batchFile('csv'), 'utf8'));
    });

    test('works from the keyboard alone', async () => {
        const { context } = await privateWindow('teclado');
        const page = await openPage(context, system.origin);
        await page.waitForSelector('#operador', { visible: true });
        const { code, password } = operators.nutritionist;
        await page.keyboard.type(code.toLowerCase()); // the sign-in opens on the operator field
        await page.keyboard.press('Tab');
        await page.keyboard.type(password);
        await page.keyboard.press('Enter');
        await page.waitForSelector('#ficha', { visible: true });

        await page.focus('#paciente');
        await page.keyboard.type('1');
        await page.keyboard.press('Tab');
        // Branch 0001 keeps patient codes in their 12-digit form.
        await page.waitForFunction((name) => document.getElementById('nome-paciente').textContent === name,
            { polling: 100 }, maria.name);
        assert.equal(await value(page, '#paciente'), maria.code);

        const chosen = () => text(page, 'fieldset[data-lista="tipoLaudo"] .escolhidos');
        const focusedIsPickButton = () => page.$eval('fieldset[data-lista="tipoLaudo"] .escolher',
            (button) => button === document.activeElement);
        await page.focus('fieldset[data-lista="tipoLaudo"] input[value="todos"]');
        await page.keyboard.press('ArrowRight');
        assert.equal(await chosen(), 'Nenhum código escolhido.');
        await page.keyboard.press('Tab');
        await page.keyboard.press('Enter');
        await page.waitForSelector('#lista-codigos[open] #itens-lista input');
        await page.keyboard.press('Space');
        let closed = await watchPickListClose(page);
        await page.keyboard.press('Escape');
        await closed();
        assert.equal(await chosen(), 'Nenhum código escolhido.');
        assert.ok(await focusedIsPickButton());

        await page.keyboard.press('Enter');
        await page.waitForSelector('#lista-codigos[open] #itens-lista input');
        const codes = await page.$$eval('#itens-lista input', (checks) => checks.map((check) => check.value));
        await page.keyboard.press('Space');
        for (let step = 0; step < codes.length; step++) // past the other codes to "Confirmar"
            await page.keyboard.press('Tab');
        assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Confirmar');
        closed = await watchPickListClose(page);
        await page.keyboard.press('Enter');
        await closed();
        assert.equal(await chosen(), `Escolhidos: ${codes[0]}.`);
        assert.ok(await focusedIsPickButton());
    });

    test('shows the progress the server reports while it works', async () => {
        const { page, downloads } = await signedInPage('andamento');
        await mariaOverWholePeriod(page);
        // The demo sheet is done before the page looks twice; the first two looks get what a
        // long report answers meanwhile, the rest go to the server.
        const progressAnswers = ['Consulta 1 de 3', 'Consulta 2 de 3'];
        await page.setRequestInterception(true);
        page.on('request', (request) => {
            const isStatus = request.method() === 'GET' && /\/api\/relatorios\/[^/]+$/.test(request.url());
            if (isStatus && progressAnswers.length > 0) {
                request.respond({
                    status: 200,
                    contentType: 'application/json',
                    body: JSON.stringify({ estado: 'andamento', progresso: progressAnswers.shift(), erro: null, campo: null }),
                });
            } else {
                request.continue();
            }
        });
        await page.$eval('#andamento', (status) => {
            window.progressShown = [];
            new MutationObserver(() => window.progressShown.push(status.textContent))
                .observe(status, { childList: true, characterData: true, subtree: true });
        });
        await runOutput(page, 'CSV');
        await waitForDownload(downloads, '.csv');
        const shown = await page.evaluate(() => window.progressShown.filter((line) => line !== ''));
        // The server's own progress may follow the two answers given here, before the end.
        const first = shown.indexOf('Consulta 1 de 3');
        assert.ok(first >= 0, `progress shown: ${shown.join(' | ')}`);
        assert.equal(shown[first + 1], 'Consulta 2 de 3');
        assert.equal(shown.at(-1), 'Relatório pronto.');
        assert.equal(await page.$eval('#andamento', (status) => status.getAttribute('role')), 'status');
    });

    const failedChecks = [
        {
            name: 'a method list with no code chosen',
            change: (page) => page.click('fieldset[data-lista="metodo"] input[value="lista"]'),
            messageId: 'erro-metodo',
            message: 'Método deve ser informado.',
            focused: 'metodo-escolha',
        },
        {
            name: 'a period that ends before it starts',
            change: (page) => setPeriod(page, '31/12/2026', '01/01/2024'),
            messageId: 'erro-de',
            message: 'Data inicial da consulta deve ser menor ou igual a data final da consulta.',
            focused: 'de',
        },
        {
            name: 'no end date',
            change: (page) => typeInto(page, '#ate', ''),
            messageId: 'erro-ate',
            message: 'Data final deve ser informada.',
            focused: 'ate',
        },
        {
            name: 'no patient',
            change: (page) => typeInto(page, '#paciente', ''),
            messageId: 'erro-paciente',
            message: 'Paciente deve ser informado.',
            focused: 'paciente',
        },
    ];
    for (const check of failedChecks) {
        test(`shows the check's message beside its field: ${check.name}`, async () => {
            const { context, page } = await signedInPage('verificacao');
            await mariaOverWholePeriod(page);
            await check.change(page);
            await runOutput(page, 'Visualizar');
            assert.equal(await messageBeside(page, check.messageId), check.message);
            const focused = await page.evaluate(() => document.activeElement.id || document.activeElement.name);
            assert.equal(focused, check.focused);
            assert.equal(await isVisible(page, '#visualizacao'), false);
            assert.ok(await leftWithOneTab(context), 'no tab was opened');
        });
    }

    test('says a period without consultations has none, beside the period', async () => {
        const { page } = await signedInPage('vazio');
        await pickPatientByName(page, 'maria', maria.name);
        await setPeriod(page, '01/01/2000', '31/12/2000');
        await runOutput(page, 'CSV');
        assert.equal(await messageBeside(page, 'erro-de'),
            `Nenhuma consulta de ${maria.name} entre 01/01/2000 e 31/12/2000. `
            + `Há consultas de ${mariaConsultationDays[0]} a ${mariaConsultationDays.at(-1)}.`);
        assert.equal(await page.evaluate(() => document.activeElement.id), 'de');
    });

    test('refuses a branch the operator may not use', async () => {
        const { page } = await signedInPage('filial', operators.receptionist);
        const offered = await page.$$eval('#filial option', (options) => options.map((o) => o.value));
        assert.deepEqual(offered, ['0001']);
        // A page changed by hand offers the other branch; the server still checks it.
        await page.$eval('#filial', (select) => select.add(new Option('0002', '0002')));
        await page.select('#filial', '0002');
        await typeInto(page, '#paciente', '000000000003');
        await setPeriod(page, wholePeriod.de, wholePeriod.ate);
        await runOutput(page, 'Visualizar');
        assert.equal(await messageBeside(page, 'erro-filial'), 'Operador sem permissão de acesso à filial.');
    });

    test('signs out: the session ends on the server and the criteria leave the page', async () => {
        const { context, page } = await signedInPage('sair');
        await mariaOverWholePeriod(page);
        await runOutput(page, 'Visualizar');
        await page.waitForSelector('#paginas img');
        const [session] = await context.cookies();
        assert.equal(session.name, 'ntr_sessao');
        assert.ok(session.httpOnly && session.secure && session.sameSite === 'Strict');
        await page.click('#sair');
        await page.waitForSelector('#operador', { visible: true });
        assert.equal(await isVisible(page, '#ficha'), false);
        assert.equal(await value(page, '#paciente'), '');
        assert.equal(await text(page, '#nome-paciente'), '');
        assert.equal(await page.$$eval('#paginas img', (images) => images.length), 0, 'the sheet leaves with the session');
        assert.ok(await leftWithOneTab(context));
        const replayed = await system.request('GET', '/api/sessao', {
            headers: { Cookie: `${session.name}=${session.value}` },
        });
        assert.equal(replayed.status, 401);
    });

    test('a session that ended elsewhere sends the page back to sign-in', async () => {
        const { page } = await signedInPage('expirada');
        await mariaOverWholePeriod(page);
        // Signed out from another window of hers: the server no longer holds the session.
        await page.evaluate(async () => {
            const { csrf } = await (await fetch('/api/sessao')).json();
            await fetch('/api/sair', { method: 'POST', headers: { 'X-CSRF-Token': csrf } });
        });
        await page.click(outputButton('Visualizar'));
        await page.waitForSelector('#operador', { visible: true });
        assert.equal(await text(page, '#mensagem-entrada'), 'Sessão encerrada. Entre de novo.');
        assert.equal(await value(page, '#paciente'), '');
        await signInAndWait(page, operators.nutritionist);
    });

    test('refuses a sign-in posted from another site, and a sign-out too', async () => {
        const { context, page } = await signedInPage('outro-site');
        const attacker = http.createServer((request, response) => {
            response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
            // A form can send a JSON-looking body across sites without any preflight.
            response.end(`<!DOCTYPE html><title>outro site</title>
<form id="entrar" method="POST" action="${system.origin}/api/entrar" enctype="text/plain">
<input name='{"operador":"NUTRI01","senha":"${operators.nutritionist.password}","x":"' value='"}'>
</form>
<form id="sair" method="POST" action="${system.origin}/api/sair"></form>`);
        });
        await new Promise((resolve) => attacker.listen(0, '127.0.0.1', resolve));
        /** Submits a form of the other site in a tab of context; resolves to the answer's status. */
        const submitFromOtherSite = async (windowContext, formId) => {
            const tab = await windowContext.newPage();
            await tab.goto(`http://localhost:${attacker.address().port}/`);
            const [answer] = await Promise.all([
                tab.waitForNavigation(),
                tab.$eval(`#${formId}`, (form) => form.submit()),
            ]);
            return answer.status();
        };
        try {
            const { context: other } = await privateWindow('atacante');
            assert.equal(await submitFromOtherSite(other, 'entrar'), 403);
            assert.deepEqual(await other.cookies(), []);

            // The session's cookie stays home and the form has no CSRF token.
            assert.ok([401, 403].includes(await submitFromOtherSite(context, 'sair')));
            const still = await fetchInPage(page, '/api/sessao');
            assert.equal(still.status, 200);
        } finally {
            attacker.close();
        }
    });

    test('looks right on a phone, a tablet and a desktop', async () => {
        assert.ok(screenshots, 'NTR_SCREENSHOT_DIR names the folder for the screenshots');
        for (const width of [390, 768, 1366]) {
            const { context } = await privateWindow(`tela-${width}`);
            const page = await openPage(context, system.origin, width);
            await page.waitForSelector('#operador', { visible: true });
            await page.screenshot({ path: path.join(screenshots, `entrada-${width}.png`) });
            await signInAndWait(page, operators.nutritionist);
            await typeInto(page, '#busca-nome', 'a');
            await page.click('#buscar-paciente');
            await page.waitForSelector('#resultado-busca li');
            await page.focus('#resultado-busca');
            await page.keyboard.press('ArrowDown');
            await page.$eval('#resultado-busca', (list) => list.scrollIntoView({ block: 'center' }));
            await page.screenshot({ path: path.join(screenshots, `lista-${width}.png`) });
            await mariaOverWholePeriod(page);
            await page.click('fieldset[data-lista="exame"] input[value="lista"]');
            await runOutput(page, 'Visualizar');
            await messageBeside(page, 'erro-exame');
            assert.deepEqual(unnamedControls(await page.accessibility.snapshot({ interestingOnly: false })), []);
            const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
            assert.ok(overflow <= 0, `the page is ${overflow} px wider than a ${width}-px screen`);
            await page.screenshot({ path: path.join(screenshots, `ficha-${width}.png`), fullPage: true });
            await page.click('fieldset[data-lista="exame"] input[value="todos"]');
            await runOutput(page, 'Visualizar');
            await page.waitForFunction(() => [...document.querySelectorAll('#paginas img')]
                .slice(0, 2).every((image) => image.complete && image.naturalWidth > 0), { polling: 100 });
            await page.screenshot({ path: path.join(screenshots, `visualizacao-${width}.png`) });
            await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]);
            await page.evaluate(() => window.scrollTo(0, 0));
            await page.screenshot({ path: path.join(screenshots, `escura-${width}.png`), fullPage: true });
            assert.deepEqual(page.problems, []);
        }
    });

    test('says the server is busy when every report slot is taken', async () => {
        await system.restartWeb({ maxRelatorios: 1, fila: 0, ntrHost: system.slowHost(3) });
        try {
            const { page } = await signedInPage('ocupado');
            await mariaOverWholePeriod(page);
            // Another report of the same session takes the only slot first.
            const taken = await page.evaluate(async (criteria) => {
                const { csrf } = await (await fetch('/api/sessao')).json();
                const response = await fetch('/api/relatorios', {
                    method: 'POST',
                    headers: { 'Content-Type': 'application/json', 'X-CSRF-Token': csrf },
                    body: JSON.stringify(criteria),
                });
                return response.status;
            }, {
                filial: '0001', paciente: maria.code, ...wholePeriod, modelo: 'NTR600', formato: 'csv',
                tipoLaudo: 'T', metodo: 'T', exame: 'T',
            });
            assert.equal(taken, 202);
            await runOutput(page, 'CSV');
            assert.equal(await messageBeside(page, 'aviso'), 'Servidor ocupado, tente de novo.');
        } finally {
            await system.restartWeb();
        }
    });

    // Last: the failures it makes hold back further sign-ins from this address for a while.
    test('backs off after wrong passwords, even for the right one', async () => {
        const { context } = await privateWindow('senha-errada');
        const page = await openPage(context, system.origin);
        const wrong = { ...operators.receptionist, password: 'nao-e-esta' };
        let message = '';
        for (let attempt = 0; attempt < 10 && !message.startsWith('Muitas tentativas'); attempt++) {
            await page.waitForFunction(() => !document.getElementById('entrar').disabled, { timeout: 60000 });
            await signIn(page, wrong);
            await page.waitForFunction(() => document.getElementById('mensagem-entrada').textContent !== '');
            message = await text(page, '#mensagem-entrada');
            assert.match(message, /^(Operador ou senha inválidos\.|Muitas tentativas\. Tente de novo em \d+ s\.)$/);
        }
        assert.match(message, /^Muitas tentativas/);
        assert.equal(await page.$eval('#entrar', (button) => button.disabled), true);
        // The wait counts down on the button.
        const counted = await text(page, '#entrar');
        assert.match(counted, /^Entrar \(aguarde \d+ s\)$/);
        if (Number(counted.match(/\d+/)[0]) > 1) {
            await page.waitForFunction((before) => document.getElementById('entrar').textContent !== before,
                { timeout: 3000 }, counted);
        }
        const right = await page.evaluate(async ({ code, password }) => {
            const response = await fetch('/api/entrar', {
                method: 'POST',
                headers: { 'Content-Type': 'application/json' },
                body: JSON.stringify({ operador: code, senha: password }),
            });
            return response.status;
        }, operators.receptionist);
        assert.equal(right, 429);
        assert.equal(await isVisible(page, '#ficha'), false);
    });
});
