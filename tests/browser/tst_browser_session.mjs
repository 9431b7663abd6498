// The end of an idle session as the page meets it, on an idle limit of a few seconds: the page
// warns before the end, ends by itself at the end with the patient taken off the screen, and
// gives the criteria back after the next sign-in. Last, the application server stops.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';

import { operators } from './demosystem.mjs';
import { demoFixture, maria, mariaOverWholePeriod, wholePeriod } from './fixture.mjs';
import { isVisible, messageBeside, signInAndWait, text, typeInto, value } from './pagedriver.mjs';

const idleSeconds = 4;
const fetchedKeepSeconds = 1;
const { system, signedInPage } = demoFixture({ sessaoOciosaSegundos: idleSeconds, manterBaixado: fetchedKeepSeconds });

/** Waits until the page has kept the criteria on the server (its saves come a moment later). */
const criteriaKept = (page) => page.waitForResponse(
    (response) => response.url().endsWith('/api/criterios') && response.status() === 204);

describe('an idle session', () => {
    test('is announced before its end, and going on keeps it', async () => {
        // A phone's width: the warning must fit where she looks.
        const { page } = await signedInPage('aviso', operators.nutritionist, 390);
        await page.waitForSelector('#aviso-sessao', { visible: true, timeout: idleSeconds * 1000 });
        if (process.env.NTR_SCREENSHOT_DIR)
            await page.screenshot({ path: path.join(process.env.NTR_SCREENSHOT_DIR, 'aviso-sessao-390.png') });
        assert.equal(await text(page, '#texto-aviso-sessao'), 'Sua sessão vai terminar em 1 minuto');
        assert.equal(await page.$eval('#aviso-sessao', (box) => box.getAttribute('role')), 'alertdialog');
        // Three times the limit in all, each time going on before the end.
        for (let round = 0; round < 3; round++) {
            await page.waitForSelector('#aviso-sessao', { visible: true, timeout: idleSeconds * 1000 });
            assert.equal(await page.evaluate(() => document.activeElement.id), 'continuar-conectada');
            await page.keyboard.press('Enter');
            await page.waitForSelector('#aviso-sessao', { hidden: true });
        }
        assert.equal(await isVisible(page, '#ficha'), true);
        const still = await page.evaluate(async () => (await fetch('/api/sessao')).status);
        assert.equal(still, 200);
    });

    test('ends by itself, takes the patient off the page and gives her criteria back after signing in',
        async () => {
            const { page } = await signedInPage('ociosa');
            const kept = criteriaKept(page);
            await mariaOverWholePeriod(page);
            await page.click('fieldset[data-lista="tipoLaudo"] input[value="lista"]');
            await kept;
            // No click: the page sees the end coming and clears itself.
            await page.waitForSelector('#operador', { visible: true, timeout: (idleSeconds + 3) * 1000 });
            assert.equal(await text(page, '#mensagem-entrada'), 'Sessão encerrada. Entre de novo.');
            assert.equal(await value(page, '#paciente'), '');
            assert.equal(await text(page, '#nome-paciente'), '');
            assert.equal(await isVisible(page, '#ficha'), false);
            assert.equal(await isVisible(page, '#aviso-sessao'), false);

            await signInAndWait(page, operators.nutritionist);
            await page.waitForFunction(
                (name) => document.getElementById('nome-paciente').textContent === name, {}, maria.name);
            assert.equal(await value(page, '#paciente'), maria.code);
            assert.equal(await value(page, '#de'), wholePeriod.de);
            assert.equal(await value(page, '#ate'), wholePeriod.ate);
            assert.equal(await page.$eval('fieldset[data-lista="tipoLaudo"] input[value="lista"]',
                (radio) => radio.checked), true);
        });
});

describe('a fetched report', () => {
    test('can be fetched again for a short while, and then it is gone from the server', async () => {
        const { page, downloads } = await signedInPage('baixado');
        await mariaOverWholePeriod(page);
        const submitted = page.waitForResponse((response) => response.url().endsWith('/api/relatorios')
            && response.request().method() === 'POST');
        await page.click('::-p-xpath(//button[@data-formato="csv"])');
        const { id } = await (await submitted).json();
        const url = `/api/relatorios/${id}/arquivo?baixar=1`;
        while (!fs.readdirSync(downloads).some((name) => name.endsWith('.csv')))
            await new Promise((resolve) => setTimeout(resolve, 50));
        const again = () => page.evaluate(async (address) => (await fetch(address)).status, url);
        assert.equal(await again(), 200);
        await new Promise((resolve) => setTimeout(resolve, (fetchedKeepSeconds + 1.5) * 1000));
        assert.equal(await again(), 404);
    });
});

describe('ntr-web on its way out', () => {
    test('with nothing running it ends at once', async () => {
        const started = Date.now();
        await system.web.stop();
        const took = Date.now() - started;
        await system.restartWeb();
        assert.ok(took < 1000, `SIGTERM to exit: ${took} ms`);
    });

    test('finishes the report it took, lets her fetch it, and takes no new one', async () => {
        await system.restartWeb({ ntrHost: system.slowHost(2) });
        const { page } = await signedInPage('saindo');
        const health = async () => {
            const answer = await system.request('GET', '/saude');
            return { status: answer.status, ...JSON.parse(answer.body) };
        };
        assert.deepEqual(await health(), { status: 200, estado: 'ok', banco: 'ok', servidor: 'ok' });
        const ask = (criteria) => page.evaluate(async (body) => {
            const { csrf } = await (await fetch('/api/sessao')).json();
            const response = await fetch('/api/relatorios', {
                method: 'POST',
                headers: { 'Content-Type': 'application/json', 'X-CSRF-Token': csrf },
                body: JSON.stringify(body),
            });
            return { status: response.status, ...(await response.json()) };
        }, criteria);
        const criteria = {
            filial: '0001', paciente: maria.code, ...wholePeriod, modelo: 'NTR600', formato: 'csv',
            tipoLaudo: 'T', metodo: 'T', exame: 'T',
        };
        const { id } = await ask(criteria);
        system.web.process.kill('SIGTERM');
        await system.web.waitFor(/saindo depois dos relatórios/, 'the drain');
        assert.equal((await health()).estado, 'saindo');
        assert.equal((await health()).status, 503);
        assert.equal((await ask(criteria)).status, 503);
        let state;
        do {
            state = await page.evaluate(async (report) => (await (await fetch(`/api/relatorios/${report}`)).json()).estado, id);
        } while (state === 'fila' || state === 'andamento');
        assert.equal(state, 'pronto');
        const file = await page.evaluate(async (report) => (await fetch(`/api/relatorios/${report}/arquivo?baixar=1`)).status, id);
        assert.equal(file, 200);
        const exitCode = await system.web.exited;
        assert.equal(exitCode, 0);
        await system.restartWeb();
    });
});

describe('the application server stopped', () => {
    test('says what to do and names no internal address', async () => {
        const { page } = await signedInPage('servidor-parado');
        await system.appserver.stop();
        await typeInto(page, '#paciente', '1');
        const said = await messageBeside(page, 'erro-paciente');
        assert.equal(said,
            'O servidor não respondeu. Tente de novo em instantes; se continuar, avise o administrador.');
        assert.doesNotMatch(await page.evaluate(() => document.body.innerText), /127\.0\.0\.1|:\d{4,5}\b/);
        const health = await system.request('GET', '/saude');
        assert.equal(health.status, 503);
        assert.deepEqual(JSON.parse(health.body), { estado: 'falha', banco: 'ok', servidor: 'falha' });
    });
});
