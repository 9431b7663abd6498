// The page's own help for a nutritionist in Debian's Chromium against ntr-web and ntr-appserver
// on the demo data: criteria kept on the server, the patient list box, dates and ready periods,
// focus, themes, her place in the queue, and sessions that outlive an ntr-web. A file of its
// own, so that it runs beside the sheet's tests.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { operators } from './demosystem.mjs';
import { demoFixture, maria, mariaOverWholePeriod, wholePeriod } from './fixture.mjs';
import {
    fetchInPage, isVisible, messageBeside, outputButton, pickPatientByName, runOutput, setPeriod,
    signInAndWait, text, typeInto, value, waitForDownload,
} from './pagedriver.mjs';

const mariaConsultationDays = ['10/02/2024', '18/06/2025', '22/01/2026'];

const { system, signedInPage } = demoFixture({ esperaSaida: 0 }); // restarts need not wait for unfetched files

describe('the page as she works on it', () => {
    test('a reload keeps the session and every criterion; signing out forgets them', async () => {
        const { page } = await signedInPage('recarregar');
        await mariaOverWholePeriod(page);
        await page.click('fieldset[data-lista="exame"] input[value="lista"]');
        await page.click('fieldset[data-lista="exame"] .escolher');
        await page.waitForSelector('#lista-codigos[open] #itens-lista input');
        await page.click('#itens-lista input[value="003"]');
        const kept = page.waitForResponse((response) => response.url().endsWith('/api/criterios'));
        await page.click('#form-lista button[value="confirmar"]');
        await kept;

        await page.reload();
        await page.waitForFunction(
            (name) => document.getElementById('nome-paciente').textContent === name, {}, maria.name);
        assert.equal(await value(page, '#paciente'), maria.code);
        assert.equal(await value(page, '#de'), wholePeriod.de);
        assert.equal(await value(page, '#ate'), wholePeriod.ate);
        assert.equal(await text(page, 'fieldset[data-lista="exame"] .escolhidos'), 'Escolhidos: 003.');
        assert.deepEqual(await page.evaluate(() => Object.keys(localStorage).concat(Object.keys(sessionStorage))), []);

        await page.click('#sair');
        await signInAndWait(page, operators.nutritionist);
        assert.equal(await value(page, '#paciente'), '');
        assert.equal(await text(page, 'fieldset[data-lista="exame"] .escolhidos'), 'Todos os códigos.');
    });

    test('offers the patients found as one list box, a page at a time', async () => {
        const { page } = await signedInPage('lista-pacientes');
        // Pages of ten, so that the demo's few dozen patients need more than one.
        await page.setRequestInterception(true);
        page.on('request', (request) => {
            if (!request.url().endsWith('/api/pacientes')) {
                request.continue();
                return;
            }
            request.continue({ postData: JSON.stringify({ ...JSON.parse(request.postData()), limite: 10 }) });
        });
        await typeInto(page, '#busca-nome', '');
        await page.click('#buscar-paciente');
        await page.waitForSelector('#resultado-busca li');
        const total = Number((await text(page, '#resumo-busca')).match(/^Mostrando 10 de (\d+) pacientes/)?.[1]);
        assert.ok(total > 10, await text(page, '#resumo-busca'));
        assert.equal(await page.$eval('#resultado-busca', (list) => list.getAttribute('role')), 'listbox');
        const options = () => page.$$eval('#resultado-busca [role="option"]', (items) => items.map((item) => ({
            name: item.getAttribute('aria-label'), selected: item.getAttribute('aria-selected'), id: item.id,
        })));
        assert.equal((await options()).length, 10);
        assert.match((await options())[0].name, /^.+, código \d{12}$/);

        // One Tab stop for the whole list.
        await page.focus('#buscar-paciente');
        await page.keyboard.press('Tab');
        assert.equal(await page.evaluate(() => document.activeElement.id), 'resultado-busca');
        const active = () => page.$eval('#resultado-busca', (list) => list.getAttribute('aria-activedescendant'));
        assert.equal(await active(), 'paciente-opcao-0');
        await page.keyboard.press('ArrowDown');
        await page.keyboard.press('ArrowDown');
        assert.equal(await active(), 'paciente-opcao-2');
        await page.keyboard.press('End');
        assert.equal(await active(), 'paciente-opcao-9');
        await page.keyboard.press('Home');
        assert.equal(await active(), 'paciente-opcao-0');
        const ring = await page.$eval('#paciente-opcao-0', (item) => {
            const style = getComputedStyle(item);
            const box = item.getBoundingClientRect();
            const list = item.parentElement.getBoundingClientRect();
            // The ring is drawn inside the row, and the row lies inside the list's box.
            return style.outlineStyle === 'solid' && Number.parseFloat(style.outlineOffset) < 0
                && box.left >= list.left && box.right <= list.right;
        });
        assert.ok(ring, 'the focus ring shows whole on the active row');
        await page.keyboard.press('Tab');
        assert.equal(await page.evaluate(() => document.activeElement.id), 'mais-pacientes');

        await page.keyboard.press('Enter');
        await page.waitForFunction(() => document.querySelectorAll('#resultado-busca li').length === 20);
        assert.equal(await page.evaluate(() => document.activeElement.id), 'resultado-busca');
        assert.equal(await active(), 'paciente-opcao-10');
        const picked = (await options())[10].name.replace(/, código \d+$/, '');
        await page.keyboard.press('Enter');
        await page.waitForFunction(
            (name) => document.getElementById('nome-paciente').textContent === name, {}, picked);
        assert.equal(await isVisible(page, '#resultado-busca'), false);
    });

    test('takes dates as digits alone and fills the ready periods', async () => {
        const { page } = await signedInPage('datas');
        const typed = [
            { keys: '01012024', shown: '01/01/2024' },
            { keys: '15/03/2024', shown: '15/03/2024' },
            { keys: '1/3/2024', shown: '1/3/2024' },
        ];
        for (const { keys, shown } of typed) {
            await typeInto(page, '#de', keys);
            assert.equal(await value(page, '#de'), shown, keys);
        }
        await pickPatientByName(page, 'maria', maria.name);
        const consultation = await value(page, '#de');
        const period = async (label) => {
            await page.$eval('#de', (field) => { field.value = ''; });
            await page.click(`::-p-xpath(//button[@data-periodo][normalize-space(.)="${label}"])`);
            await page.waitForFunction(() => document.getElementById('de').value !== '');
            return [await value(page, '#de'), await value(page, '#ate')];
        };
        await setPeriod(page, wholePeriod.de, wholePeriod.ate);
        assert.deepEqual(await period('Última consulta'), [consultation, consultation]);
        const today = new Date();
        const asText = (date) => date.toLocaleDateString('pt-BR', { day: '2-digit', month: '2-digit', year: 'numeric' });
        const yearAgo = new Date(today.getFullYear() - 1, today.getMonth(), today.getDate() + 1);
        assert.deepEqual(await period('Últimos 12 meses'), [asText(yearAgo), asText(today)]);
        assert.deepEqual(await period('Todas as consultas'), [mariaConsultationDays[0], mariaConsultationDays.at(-1)]);
        await runOutput(page, 'CSV');
        assert.equal(await text(page, '#andamento'), 'Relatório pronto.');
    });

    test('keeps the focus on the report button while it works, and says when it is done', async () => {
        const { page, downloads } = await signedInPage('foco');
        await mariaOverWholePeriod(page);
        await page.focus(outputButton('CSV'));
        await page.keyboard.press('Enter');
        await page.waitForFunction(
            () => document.querySelector('button[data-formato="csv"]').getAttribute('aria-disabled') === 'false',
            { polling: 50 });
        await waitForDownload(downloads, '.csv');
        assert.equal(await page.evaluate(() => document.activeElement.dataset.formato), 'csv');
        assert.equal(await text(page, '#andamento'), 'Relatório pronto.');
    });

    test('has a dark theme, error marks that survive forced colours, an icon and a manifest', async () => {
        const { page } = await signedInPage('temas');
        const background = () => page.evaluate(() => getComputedStyle(document.documentElement).backgroundColor);
        assert.equal(await background(), 'rgb(255, 255, 255)');
        await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]);
        const [red, green, blue] = (await background()).match(/\d+/g).map(Number);
        assert.ok(red + green + blue < 3 * 60, `dark ground: ${await background()}`);

        await page.click('fieldset[data-lista="metodo"] input[value="lista"]');
        await typeInto(page, '#paciente', '');
        await runOutput(page, 'CSV');
        await messageBeside(page, 'erro-paciente');
        // Puppeteer does not know this feature by name; Chromium's own protocol does.
        const protocol = await page.createCDPSession();
        await protocol.send('Emulation.setEmulatedMedia', { features: [{ name: 'forced-colors', value: 'active' }] });
        const mark = await page.$eval('#paciente', (field) => {
            const style = getComputedStyle(field);
            return `${style.borderTopStyle} ${style.borderTopWidth}`;
        });
        assert.equal(mark, 'dashed 3px');
        assert.match(await page.$eval('#erro-paciente', (message) => getComputedStyle(message, '::before').content), /⚠/);

        const icon = await fetchInPage(page, await page.$eval('link[rel="icon"]', (link) => link.href));
        assert.equal(icon.status, 200);
        assert.match(icon.type, /^image\/svg\+xml/);
        const manifest = await fetchInPage(page, await page.$eval('link[rel="manifest"]', (link) => link.href));
        assert.match(manifest.type, /^application\/manifest\+json/);
        assert.equal(JSON.parse(manifest.body.toString('utf8')).name, 'Ficha de Paciente – Clínica Central São Paulo');
        assert.deepEqual(page.problems, []);
    });

    test('a restart of ntr-web keeps her signed in: the sessions live in the database', async () => {
        const { page, downloads } = await signedInPage('reinicio');
        await mariaOverWholePeriod(page);
        await system.restartWeb();
        await runOutput(page, 'CSV');
        await waitForDownload(downloads, '.csv');
        assert.equal(await isVisible(page, '#ficha'), true);
    });

    test('another ntr-web on the same database serves her session when the first stops', async () => {
        const other = await system.startSecondWeb();
        const { page } = await signedInPage('dois-servidores');
        await mariaOverWholePeriod(page);
        await page.click('fieldset[data-lista="tipoLaudo"] input[value="lista"]');
        await page.waitForResponse((response) => response.url().endsWith('/api/criterios'));
        await system.web.stop();
        try {
            // The same browser, so the same cookie; the balancer would send it there.
            await page.goto(other);
            await page.waitForFunction(
                (name) => document.getElementById('nome-paciente').textContent === name, {}, maria.name);
            assert.equal(await isVisible(page, '#entrada'), false);
            assert.equal(await value(page, '#de'), wholePeriod.de);
            assert.equal(await page.$eval('fieldset[data-lista="tipoLaudo"] input[value="lista"]',
                (radio) => radio.checked), true);
        } finally {
            await system.secondWeb.stop();
            await system.startWeb();
        }
    });

    test('says a report was interrupted when the ntr-web making it stopped, and keeps her place', async () => {
        await system.restartWeb({ ntrHost: system.slowHost(3) });
        try {
            const { page } = await signedInPage('interrompido');
            await mariaOverWholePeriod(page);
            await page.focus(outputButton('CSV'));
            await page.keyboard.press('Enter');
            await page.waitForFunction(() => document.getElementById('andamento').textContent === 'Gerando o relatório…');
            // Stopped at once, as a crash would: another ntr-web (here, the same one started
            // again) takes the next look, and holds no such report.
            system.web.process.kill('SIGKILL');
            await system.web.exited;
            await system.startWeb();
            assert.equal(await messageBeside(page, 'aviso'),
                'O relatório foi interrompido (o servidor que o fazia parou). Peça-o de novo.');
            assert.equal(await isVisible(page, '#ficha'), true, 'still signed in');
            assert.equal(await page.evaluate(() => document.activeElement.dataset.formato), 'csv');
            assert.equal(await page.$eval(outputButton('CSV'), (button) => button.getAttribute('aria-disabled')), 'false');
        } finally {
            await system.restartWeb();
        }
    });

    test('says her place in the queue while she waits', async () => {
        await system.restartWeb({ maxRelatorios: 1, fila: 4, ntrHost: system.slowHost(2) });
        try {
            const { page, downloads } = await signedInPage('fila');
            await mariaOverWholePeriod(page);
            await page.evaluate(async (criteria) => {
                const { csrf } = await (await fetch('/api/sessao')).json();
                await fetch('/api/relatorios', {
                    method: 'POST',
                    headers: { 'Content-Type': 'application/json', 'X-CSRF-Token': csrf },
                    body: JSON.stringify(criteria),
                });
            }, {
                filial: '0001', paciente: maria.code, ...wholePeriod, modelo: 'NTR600', formato: 'csv',
                tipoLaudo: 'T', metodo: 'T', exame: 'T',
            });
            await page.click(outputButton('CSV'));
            await page.waitForFunction(
                () => document.getElementById('andamento').textContent === 'Aguardando a vez no servidor (1º na fila)…',
                { polling: 50 });
            await waitForDownload(downloads, '.csv');
        } finally {
            await system.restartWeb();
        }
    });

});
