// Sign-in with operator code and password. After repeated failures the server makes the
// operator wait; the button stays off for that long and counts the wait down (on the button,
// which is not read aloud every second as the message would be).
import { post } from './api.js';

const element = (id) => document.getElementById(id);

export class SignInForm {
    constructor(onSignedIn) {
        this.onSignedIn = onSignedIn;
        this.form = element('form-entrada');
        this.message = element('mensagem-entrada');
        this.button = element('entrar');
        this.waitTimer = null;
        this.form.addEventListener('submit', (event) => {
            event.preventDefault();
            this.submit();
        });
    }

    /** Shows the form, with why the operator is asked to sign in again, if there is a reason. */
    show(reason = '') {
        element('entrada').hidden = false;
        element('senha').value = '';
        this.message.textContent = reason;
        const operator = element('operador');
        (operator.value ? element('senha') : operator).focus();
    }

    hide() {
        element('entrada').hidden = true;
        this.message.textContent = '';
    }

    async submit() {
        const operator = element('operador').value.trim().toUpperCase();
        const password = element('senha').value;
        this.message.textContent = '';
        if (!operator || !password) {
            this.message.textContent = 'Informe o operador e a senha.';
            element(operator ? 'senha' : 'operador').focus();
            return;
        }
        this.button.disabled = true;
        try {
            await post('/api/entrar', { operador: operator, senha: password });
        } catch (error) {
            element('senha').value = '';
            this.message.textContent = error.message;
            element('senha').focus();
            this.holdButton(error.waitSeconds);
            return;
        }
        this.button.disabled = false;
        element('senha').value = '';
        await this.onSignedIn();
    }

    holdButton(seconds) {
        clearInterval(this.waitTimer);
        if (!seconds) {
            this.button.disabled = false;
            return;
        }
        const until = Date.now() + seconds * 1000;
        const tick = () => {
            const left = Math.ceil((until - Date.now()) / 1000);
            if (left <= 0) {
                clearInterval(this.waitTimer);
                this.button.disabled = false;
                this.button.textContent = 'Entrar';
                return;
            }
            this.button.textContent = `Entrar (aguarde ${left} s)`;
        };
        tick();
        this.waitTimer = setInterval(tick, 1000);
    }
}
