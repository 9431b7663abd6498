// What every browser test file starts from: ntr-web and ntr-appserver on a fresh demo database,
// one Chromium, and private windows that are closed after each test, passed or failed.
import fs from 'node:fs';
import { after, afterEach, before } from 'node:test';

import { Chromium } from './browser.mjs';
import { DemoSystem, operators } from './demosystem.mjs';
import { openPage, pickPatientByName, setPeriod, signInAndWait } from './pagedriver.mjs';

export const maria = { code: '000000000001', name: 'Maria da Conceição Araújo' };
export const wholePeriod = { de: '01/01/2024', ate: '31/12/2026' };

export async function mariaOverWholePeriod(page) {
    await pickPatientByName(page, 'maria', maria.name);
    await setPeriod(page, wholePeriod.de, wholePeriod.ate);
}

/** Registers the file's hooks; web sets [web] keys of ntr-web for the whole file. */
export function demoFixture(web = {}) {
    const system = new DemoSystem();
    const chromium = new Chromium();
    const openWindows = [];
    let browser;

    before(async () => {
        await system.start(web);
        browser = await chromium.start(system.certificatePin);
    });
    after(async () => {
        await chromium.stop();
        await system.stop();
    });
    // No tab of one test is left to the next, nor the criteria the server kept for it.
    afterEach(async () => {
        await Promise.all(openWindows.splice(0).map((context) => context.close()));
        for (const operator of Object.values(operators))
            await system.forgetCriteria(operator);
    });

    /** A fresh private window: its own cookies, its own downloads folder. */
    async function privateWindow(name) {
        const downloads = fs.mkdtempSync(system.file(`downloads-${name}-`));
        const context = await browser.createBrowserContext({
            downloadBehavior: { policy: 'allow', downloadPath: downloads },
        });
        openWindows.push(context);
        return { context, downloads };
    }

    async function signedInPage(name, operator = operators.nutritionist, width = 1366) {
        const { context, downloads } = await privateWindow(name);
        const page = await openPage(context, system.origin, width);
        await signInAndWait(page, operator);
        return { context, page, downloads };
    }

    return { system, privateWindow, signedInPage };
}
