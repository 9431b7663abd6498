// The end of an idle session as the page meets it: ntr-web ends the session by itself once the
// idle limit has passed, and the page takes the criteria off and asks for a new sign-in.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { demoFixture, mariaOverWholePeriod } from './fixture.mjs';
import { outputButton, text, value } from './pagedriver.mjs';

const idleMinutes = 1; // the shortest idle limit ntr-web takes
const { signedInPage } = demoFixture({ sessaoOciosa: idleMinutes });

describe('an idle session', () => {
    test('ends on the server after its idle limit, and the page asks for a new sign-in',
        { timeout: 3 * 60000 }, async () => {
            const { page } = await signedInPage('ociosa');
            await mariaOverWholePeriod(page);
            await new Promise((resolve) => setTimeout(resolve, idleMinutes * 60000 + 5000));
            await page.click(outputButton('Visualizar'));
            await page.waitForSelector('#operador', { visible: true });
            assert.equal(await text(page, '#mensagem-entrada'), 'Sessão encerrada. Entre de novo.');
            assert.equal(await value(page, '#paciente'), '');
            assert.equal(await text(page, '#nome-paciente'), '');
            assert.equal(await page.$eval('#ficha', (form) => form.hidden), true);
        });
});
