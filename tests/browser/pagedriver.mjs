// What a user does on the page, step by step, in a real browser tab.
import fs from 'node:fs';
import path from 'node:path';

/** Opens the page in a tab of context; errors of its scripts and refused loads are collected. */
export async function openPage(context, origin, width = 1366) {
    const page = await context.newPage();
    page.problems = [];
    page.on('pageerror', (error) => page.problems.push(error.message));
    page.on('console', (message) => {
        if (/Content Security Policy|Refused to/.test(message.text()))
            page.problems.push(message.text());
    });
    await page.setViewport({ width, height: 900 });
    await page.goto(origin);
    return page;
}

export const text = (page, selector) => page.$eval(selector, (node) => node.textContent.trim());
export const value = (page, selector) => page.$eval(selector, (node) => node.value);
export const isVisible = (page, selector) => page.$eval(selector, (node) => node.checkVisibility());

/** Replaces a field's text as typing would, then leaves the field. */
export async function typeInto(page, selector, typed) {
    await page.click(selector, { count: 3 });
    await page.$eval(selector, (node) => node.select());
    await page.keyboard.press('Backspace');
    if (typed)
        await page.type(selector, typed);
    await page.keyboard.press('Tab');
}

export async function signIn(page, { code, password }) {
    await page.waitForSelector('#operador', { visible: true });
    await typeInto(page, '#operador', code);
    await typeInto(page, '#senha', password);
    await page.click('#entrar');
}

export async function signInAndWait(page, operator) {
    await signIn(page, operator);
    await page.waitForSelector('#ficha', { visible: true });
}

/** Searches the name, picks the row that shows it, and waits for the server's check. */
export async function pickPatientByName(page, searched, shown) {
    await typeInto(page, '#busca-nome', searched);
    await page.click('#buscar-paciente');
    const row = await page.waitForSelector(`::-p-xpath(//ul[@id="resultado-busca"]/li[contains(., "${shown}")])`);
    await row.click();
    await page.waitForFunction(
        (name) => document.getElementById('nome-paciente').textContent === name, {}, shown);
}

export async function setPeriod(page, from, to) {
    await typeInto(page, '#de', from);
    await typeInto(page, '#ate', to);
}

export const outputButton = (label) => `::-p-xpath(//button[@data-formato][normalize-space(.)="${label}"])`;

/** Presses an output button and waits until the page is done with the report. */
export async function runOutput(page, label) {
    await page.click(outputButton(label));
    // The buttons are marked busy from the press until the page has shown the outcome. A
    // timer, not animation frames: a preview puts this tab in the background, where frames stop.
    await page.waitForFunction(
        () => document.querySelector('button[data-formato]').getAttribute('aria-disabled') !== 'true',
        { polling: 100 });
}

/** The message shown beside a field, waited for. */
export async function messageBeside(page, messageId) {
    await page.waitForFunction((id) => document.getElementById(id).textContent !== '', {}, messageId);
    return text(page, `#${messageId}`);
}

/** Fetches a URL with the tab's own session; resolves to its status, headers and bytes. */
export async function fetchInPage(page, url) {
    const answer = await page.evaluate(async (address) => {
        const response = await fetch(address);
        const bytes = new Uint8Array(await response.arrayBuffer());
        let binary = '';
        for (const byte of bytes)
            binary += String.fromCharCode(byte);
        return {
            status: response.status,
            type: response.headers.get('content-type'),
            disposition: response.headers.get('content-disposition'),
            body: btoa(binary),
        };
    }, url);
    return { ...answer, body: Buffer.from(answer.body, 'base64') };
}

/** The path of the first file with extension that arrives in a downloads folder. */
export async function waitForDownload(folder, extension) {
    for (let tries = 0; tries < 300; tries++) {
        const done = fs.readdirSync(folder).filter((name) => name.endsWith(extension));
        if (done.length > 0)
            return path.join(folder, done[0]);
        await new Promise((resolve) => setTimeout(resolve, 100));
    }
    throw new Error(`no ${extension} file arrived in ${folder}`);
}
