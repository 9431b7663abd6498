// The three code-list filters (report types, methods, exams): "Todos" or "Lista" with codes
// picked from the list the server gives for the current branch, patient and period.
import { post } from './api.js';
import { clearFieldMessage, showError } from './fieldmessages.js';

const dialog = () => document.getElementById('lista-codigos');

class CodeListFilter {
    constructor(fieldset, readCriteria, onChange) {
        this.fieldset = fieldset;
        this.list = fieldset.dataset.lista;
        this.readCriteria = readCriteria;
        this.onChange = onChange;
        this.codes = [];
        fieldset.append(document.getElementById('modelo-filtro').content.cloneNode(true));
        this.pickButton = fieldset.querySelector('.escolher');
        this.chosen = fieldset.querySelector('.escolhidos');
        const message = fieldset.querySelector('.mensagem');
        message.id = `erro-${this.list}`;
        for (const radio of fieldset.querySelectorAll('input[type="radio"]')) {
            radio.name = `${this.list}-escolha`;
            radio.setAttribute('aria-describedby', message.id);
            radio.addEventListener('change', () => this.choose(radio.value));
        }
        this.pickButton.setAttribute('aria-label', `Escolher: ${fieldset.dataset.titulo}`);
        this.pickButton.addEventListener('click', () => this.pick());
    }

    get isList() {
        return this.fieldset.querySelector('input[value="lista"]').checked;
    }

    /** The filter as the report request takes it: "T" for all codes, else the chosen ones. */
    get value() {
        return this.isList ? [...this.codes] : 'T';
    }

    // Only a change of radio gets here, so choosing "Lista" again keeps the codes chosen.
    choose(mode) {
        this.pickButton.disabled = mode !== 'lista';
        if (mode === 'todos')
            this.codes = [];
        this.showChosen();
    }

    reset() {
        this.fieldset.querySelector('input[value="todos"]').checked = true;
        this.choose('todos');
    }

    /** Puts back a value as the report request takes it ("T" or the chosen codes). */
    restore(value) {
        if (!Array.isArray(value)) {
            this.reset();
            return;
        }
        this.fieldset.querySelector('input[value="lista"]').checked = true;
        this.choose('lista');
        this.codes = value.filter((code) => typeof code === 'string');
        this.showChosen();
    }

    showChosen() {
        if (!this.isList)
            this.chosen.textContent = 'Todos os códigos.';
        else if (this.codes.length === 0)
            this.chosen.textContent = 'Nenhum código escolhido.';
        else
            this.chosen.textContent = `Escolhidos: ${this.codes.join(', ')}.`;
    }

    async pick() {
        let answer;
        this.pickButton.disabled = true;
        try {
            answer = await post('/api/listas', { lista: this.list, ...this.readCriteria() });
        } catch (error) {
            showError(error);
            return;
        } finally {
            this.pickButton.disabled = !this.isList;
        }
        const picked = await askCodes(this.fieldset.dataset, answer.itens ?? [], this.codes);
        this.pickButton.focus();
        if (picked === null)
            return;
        this.codes = picked;
        clearFieldMessage(this.list);
        this.showChosen();
        this.onChange();
    }
}

/** Shows the pick list; resolves to the codes checked, or null when the user cancels. */
function askCodes({ titulo, vazio }, items, chosen) {
    const box = dialog();
    box.querySelector('#titulo-lista').textContent = titulo;
    box.querySelector('#lista-vazia').textContent = items.length === 0 ? vazio : '';
    // Nothing to choose from: the only way on is back.
    box.querySelector('button[value="confirmar"]').hidden = items.length === 0;
    const itemsBox = box.querySelector('#itens-lista');
    itemsBox.querySelectorAll('label').forEach((label) => label.remove());
    for (const item of items) {
        const label = document.createElement('label');
        const check = document.createElement('input');
        check.type = 'checkbox';
        check.value = item.codigo;
        check.checked = chosen.includes(item.codigo);
        label.append(check, ` ${item.codigo} – ${item.descricao}`);
        itemsBox.append(label);
    }
    box.returnValue = '';
    return new Promise((resolve) => {
        box.addEventListener('close', () => {
            if (box.returnValue !== 'confirmar') {
                resolve(null);
                return;
            }
            resolve([...itemsBox.querySelectorAll('input:checked')].map((check) => check.value));
        }, { once: true });
        box.showModal();
    });
}

/**
 * Builds the filters found in the page; readCriteria gives branch, patient and period, and
 * onChange hears codes chosen in a pick list (a radio's change reaches the form by itself).
 */
export function createCodeListFilters(readCriteria, onChange) {
    return [...document.querySelectorAll('fieldset[data-lista]')].map(
        (fieldset) => new CodeListFilter(fieldset, readCriteria, onChange));
}
